// The shortcut tools over real shortcut scripts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/concurrency/cancelled.h"
#include "mac_fixture.h"

namespace bv {
namespace {

using test::MacFixture;
using Tool = LocalToolName;
namespace fs = std::filesystem;

struct ShortcutsTest : ::testing::Test {
  ShortcutsTest() { f.enable(MacCapability::shortcuts); }
  JSONValue runShortcut(const std::string& name, ToolInput extra = {}) {
    extra["name"] = name;
    return f.run(Tool::mac_run_shortcut, extra);
  }
  MacFixture f;
};

TEST_F(ShortcutsTest, ListingPutsAllowedNamesFirstAndLeavesOutWhatCannotRun) {
  f.writeShortcut("Zeta", "true");
  f.writeShortcut("Alpha", "true");
  f.writeShortcut("-rf", "true");
  f.writeShortcut(".hidden", "true");
  f.writeShortcut("Bell\a", "true");
  std::ofstream(f.shortcutsFolder / "not-executable") << "x";
  fs::create_directory(f.shortcutsFolder / "folder");
  ASSERT_TRUE(f.preferences->allowShortcut("Zeta"));
  ASSERT_TRUE(f.preferences->allowShortcut("Not installed"));
  EXPECT_EQ(f.run(Tool::mac_list_shortcuts),
            JSONValue(JSONValue::Object{
                {"shortcuts", JSONValue::Array{JSONValue::Object{{"name", "Zeta"}, {"allowed", true}},
                                               JSONValue::Object{{"name", "Alpha"}, {"allowed", false}}}},
                {"truncated", false}}));
}

TEST_F(ShortcutsTest, ListingStopsAtTwoHundred) {
  for (int i = 0; i < 250; ++i) f.writeShortcut("s" + std::to_string(1000 + i), "true");
  ASSERT_TRUE(f.preferences->allowShortcut("s1249"));
  const JSONValue result = f.run(Tool::mac_list_shortcuts);
  const auto& list = *result.member("shortcuts")->ifArray();
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(*list[0].member("name"), JSONValue("s1249"));
  EXPECT_EQ(*result.member("truncated"), JSONValue(true));
}

TEST_F(ShortcutsTest, InputIsCheckedBeforeTheAllowList) {
  const std::pair<ToolInput, std::string> cases[] = {
      {{}, "Invalid input: name is required."},
      {{{"name", "-x"}}, "Invalid input: name can't start with “-” or contain control characters."},
      {{{"name", "a\x1b"}}, "Invalid input: name can't start with “-” or contain control characters."},
      {{{"name", "a"}, {"scopeId", "project"}}, "Invalid input: an input file needs both scopeId and inputPath."},
      {{{"name", "a"}, {"inputPath", "x"}}, "Invalid input: an input file needs both scopeId and inputPath."},
      {{{"name", "Unlisted"}},
       "The shortcut “Unlisted” is not allowed — add it in Brivanta Settings (Ctrl+,) → Mac capabilities."},
  };
  for (const auto& [input, text] : cases) EXPECT_EQ(f.error(Tool::mac_run_shortcut, input), text);
  EXPECT_TRUE(f.prompter->requests().empty());
}

TEST_F(ShortcutsTest, ARunReturnsItsRedactedTextOutput) {
  f.writeShortcut("Echo", R"sh(out=""; while [ $# -gt 0 ]; do case "$1" in --output-path) out="$2";; esac; shift; done
printf 'hello 123-45-6789\n' > "$out")sh");
  ASSERT_TRUE(f.preferences->allowShortcut("Echo"));
  EXPECT_EQ(runShortcut("Echo"),
            JSONValue(JSONValue::Object{
                {"name", "Echo"}, {"output", "hello [REDACTED:ssn]\n"}, {"truncated", false}, {"redactedCount", 1}}));
  const auto request = f.prompter->requests().front();
  EXPECT_EQ(request.command, "mac_run_shortcut");
  EXPECT_EQ(request.action, (MacActionApproval{"Run the shortcut “Echo”?",
                                               "Input file: None\n\nA shortcut can change files, use the network or "
                                               "control apps. Its text output is sent to your co-brivant."}));
}

TEST_F(ShortcutsTest, OutputIsBoundedAndMustBeText) {
  const std::string parse = R"sh(while [ $# -gt 0 ]; do case "$1" in --output-path) out="$2";; esac; shift; done
)sh";
  f.writeShortcut("Long",
                  parse + R"sh(head -c 16383 /dev/zero | tr '\0' a > "$out"; printf '\342\202\254xx' >> "$out")sh");
  f.writeShortcut("Image", parse + R"sh(printf '\211PNG\r\n\032\n\0\0' > "$out")sh");
  f.writeShortcut("Nothing", "exit 0");
  f.writeShortcut("Two", parse + R"sh(echo one > "$out"; echo two > "$(dirname "$out")/second")sh");
  f.writeShortcut("Link", parse + R"sh(ln -s /etc/passwd "$out")sh");
  f.writeShortcut("Fifo", parse + R"sh(mkfifo "$out")sh");
  for (const auto* name : {"Long", "Image", "Nothing", "Two", "Link", "Fifo"})
    ASSERT_TRUE(f.preferences->allowShortcut(name));

  // The euro sign cut at 16,384 bytes goes whole.
  const JSONValue longRun = runShortcut("Long");
  EXPECT_EQ(*longRun.member("output"), JSONValue(std::string(16383, 'a')));
  EXPECT_EQ(*longRun.member("truncated"), JSONValue(true));
  const JSONValue image = runShortcut("Image");
  EXPECT_EQ(*image.member("output"), JSONValue(""));
  EXPECT_EQ(*image.member("note"), JSONValue("The shortcut produced output that is not text."));
  EXPECT_EQ(
      runShortcut("Nothing"),
      JSONValue(JSONValue::Object{{"name", "Nothing"}, {"output", ""}, {"truncated", false}, {"redactedCount", 0}}));
  EXPECT_EQ(*runShortcut("Two").member("truncated"), JSONValue(true));
  // A link or a pipe left as the output is not read.
  EXPECT_EQ(*runShortcut("Link").member("output"), JSONValue(""));
  EXPECT_EQ(*runShortcut("Fifo").member("output"), JSONValue(""));
}

TEST_F(ShortcutsTest, FailuresCarryTheRedactedReasonOrTheExitStatus) {
  f.writeShortcut("Quiet", "exit 4");
  f.writeShortcut("Loud", "echo '  token=ghp_0123456789abcdefghijABCDEFGHIJ012345 broke  ' >&2; exit 1");
  ASSERT_TRUE(f.preferences->allowShortcut("Quiet"));
  ASSERT_TRUE(f.preferences->allowShortcut("Loud"));
  ASSERT_TRUE(f.preferences->allowShortcut("Gone"));
  EXPECT_EQ(f.error(Tool::mac_run_shortcut, {{"name", "Quiet"}}), "The shortcut failed: exit 4");
  const std::string loud = f.error(Tool::mac_run_shortcut, {{"name", "Loud"}});
  EXPECT_TRUE(loud.starts_with("The shortcut failed: ")) << loud;
  EXPECT_EQ(loud.find("ghp_0123456789"), std::string::npos) << loud;
  EXPECT_EQ(f.error(Tool::mac_run_shortcut, {{"name", "Gone"}}), "No shortcut is called “Gone”.");
  f.prompter->setDecision(LocalCommandApprovalDecision::deny);
  EXPECT_EQ(f.error(Tool::mac_run_shortcut, {{"name", "Quiet"}}),
            "Running the shortcut “Quiet” was not approved on the Mac, so nothing happened.");
}

TEST_F(ShortcutsTest, InputFilesAreApprovedByPathAndCheckedAgainBeforeTheRun) {
  f.writeShortcut(
      "Cat",
      R"sh(while [ $# -gt 0 ]; do case "$1" in --input-path) in="$2";; --output-path) out="$2";; esac; shift; done
cat "$in" > "$out")sh");
  ASSERT_TRUE(f.preferences->allowShortcut("Cat"));
  f.write("notes.txt", "the notes");
  f.write("exact.bin", std::string(10485760, 'x'));
  f.write("over.bin", std::string(10485761, 'x'));
  f.mkdir("dir");
  f.writeOutside("secret.txt", "secret");
  f.symlink("link.txt", f.outside() / "secret.txt");

  EXPECT_EQ(*runShortcut("Cat", {{"scopeId", f.scopeId()}, {"inputPath", "notes.txt"}}).member("output"),
            JSONValue("the notes"));
  EXPECT_EQ(f.prompter->requests().back().action->detail.substr(0, 12 + (f.root() / "notes.txt").string().size()),
            "Input file: " + (f.root() / "notes.txt").string());
  EXPECT_EQ(*runShortcut("Cat", {{"scopeId", f.scopeId()}, {"inputPath", "exact.bin"}}).member("truncated"),
            JSONValue(true));
  const std::pair<std::string, std::string> refused[] = {
      {"over.bin", "Shortcut input files are limited to 10 MiB."},
      {"dir", "File not found or is a directory: dir"},
      {"missing", "File not found or is a directory: missing"},
      {"link.txt", "Path “link.txt” escapes the approved folder boundary."},
      {".env", "Access to sensitive file “.env” is blocked."},
  };
  for (const auto& [path, text] : refused) {
    EXPECT_EQ(f.error(Tool::mac_run_shortcut, {{"name", "Cat"}, {"scopeId", f.scopeId()}, {"inputPath", path}}), text);
  }

  // The file is replaced by a link elsewhere while the prompt is open.
  f.write("a.txt", "a");
  f.write("b.txt", "b");
  f.symlink("current.txt", "a.txt");
  f.prompter->hold();
  std::string text;
  std::jthread call([&] {
    text = f.error(Tool::mac_run_shortcut, {{"name", "Cat"}, {"scopeId", f.scopeId()}, {"inputPath", "current.txt"}});
  });
  f.prompter->waitForPrompts(f.prompter->requests().size() + 1);
  fs::remove(f.root() / "current.txt");
  f.symlink("current.txt", "b.txt");
  f.prompter->release(LocalCommandApprovalDecision::allowOnce);
  call.join();
  EXPECT_EQ(text, "The input file changed after it was approved.");
}

TEST_F(ShortcutsTest, TheShortcutGetsASmallEnvironmentAndItsFolderGoes) {
  f.writeShortcut("Env", R"sh(while [ $# -gt 0 ]; do case "$1" in --output-path) out="$2";; esac; shift; done
env > "$out"; echo "TMP_OK=$(test -d "$TMPDIR" && test -w "$TMPDIR" && echo yes)" >> "$out")sh");
  ASSERT_TRUE(f.preferences->allowShortcut("Env"));
  ::setenv("BV_APP_SECRET", "x", 1);
  const std::string env = *runShortcut("Env").member("output")->ifString();
  ::unsetenv("BV_APP_SECRET");
  EXPECT_EQ(env.find("BV_APP_SECRET"), std::string::npos);
  EXPECT_NE(env.find("TMP_OK=yes"), std::string::npos) << env;
  const auto start = env.find("TMPDIR=") + 7;
  const std::string tmp = env.substr(start, env.find('\n', start) - start);
  EXPECT_NE(tmp.find("bv-shortcut-"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(tmp).parent_path())) << "the run's folder is removed";
}

TEST_F(ShortcutsTest, AStopEndsARunningShortcut) {
  f.writeShortcut("Slow", "sleep 30");
  ASSERT_TRUE(f.preferences->allowShortcut("Slow"));
  std::stop_source stop;
  f.prompter->setDecision(LocalCommandApprovalDecision::allowOnce);
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(f.mac->execute(Tool::mac_run_shortcut, {{"name", "Slow"}}, stop.get_token()), Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace bv
