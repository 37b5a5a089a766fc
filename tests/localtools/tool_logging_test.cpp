// What failing tool calls leave in the log: never the tool's input, a file's
// content or a command's output.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "git_test_support.h"
#include "local_folder_fixture.h"
#include "localtools/command_tools.h"
#include "support/log_capture.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// A distinctive string put into every input, file and command output, so any log message that
// contains it shows that something leaked.
constexpr const char* kMarker = "s3cr3t-marker-41c2";

// Prompts that fail before asking: the app could not show them.
class BrokenPrompts final : public FolderApprovalPrompting, public CommandApprovalPrompting {
 public:
  // Both prompts throw instead of returning a decision, so the executor has to cope with a prompt
  // that fails, which is different from one that declines.
  std::optional<ApprovedFolder> promptForFolder(const std::optional<std::string>&) override {
    throw std::runtime_error("no window to prompt from");
  }
  LocalCommandApprovalDecision promptForCommand(const LocalCommandApprovalRequest&) override {
    throw std::runtime_error("no window to prompt from");
  }
};

TEST(ToolLogging, FailingToolCallsLogNoInputContentOrOutput) {
  test::LocalFolderFixture fx;
  const std::string marker = kMarker;
  fx.write("notes.txt", "line " + marker + "\n");
  // A stand-in for ls, which runs without asking: it prints the marker and fails.
  const fs::path bin = fx.temp.path() / "bin";
  // The script prints the marker and then exits with status 3, so the last case produces command
  // output that holds the marker even though the command fails.
  test::writeScript(bin / "ls", "echo " + marker + "; exit 3");
  CommandToolSettings settings;
  // The script's folder comes before /usr/bin in the search list, so the command "ls" resolves to
  // the script.
  settings.searchDirectories = {bin.string(), "/usr/bin"};
  LocalToolExecutor executor(fx.store, std::make_shared<CommandTools>(settings), fx.mac);
  auto prompts = std::make_shared<BrokenPrompts>();
  // One object answers both the folder prompt and the command prompt. They are set on the same
  // store the executor was built with.
  fx.store->setApprovalPrompter(prompts);
  fx.store->setCommandApprovalPrompter(prompts);

  struct Case {
    const char* name;
    LocalToolName tool;
    ToolInput input;
    bool fails;
  };
  // Every case but the fourth gets its scope from fx.scoped. The fourth passes the marker as
  // scopeId, so the folder is unknown and the folder prompt is asked. Only the last case is
  // expected to return normally.
  const Case cases[] = {
      {"a missing file", LocalToolName::local_read_file, fx.scoped({{"relativePath", "missing-" + marker + ".txt"}}),
       true},
      {"a write outside the folder", LocalToolName::local_write_file,
       fx.scoped({{"relativePath", "../outside/" + marker}, {"content", marker}}), true},
      {"an edit whose text is not there", LocalToolName::local_edit_file,
       fx.scoped({{"relativePath", "notes.txt"}, {"target", marker + "-absent"}, {"replacement", marker}}), true},
      {"an unknown folder, the folder prompt failing",
       LocalToolName::local_read_file,
       {{"scopeId", marker}, {"relativePath", "notes.txt"}},
       true},
      {"a command to approve, the prompt failing", LocalToolName::local_run_command,
       fx.scoped({{"command", "make"}, {"args", JSONValue::Array{marker}}}), true},
      {"a command whose output holds the marker", LocalToolName::local_run_command,
       fx.scoped({{"command", "ls"}, {"args", JSONValue::Array{marker}}}), false},
  };

  // Capture starts after setup, so only what the executions log is checked.
  test::CapturedLog captured;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool failed = false;
    try {
      // A call that returns must carry the marker in its result. This proves the marker did reach
      // the caller, so its absence from the log is a real test.
      const JSONValue result = executor.execute(c.tool, c.input, {});
      EXPECT_NE(toJSONText(result).find(marker), std::string::npos) << toJSONText(result);
    } catch (const std::exception&) {
      failed = true;
    }
    // Compared for each case, so a success case that throws fails the test, and so does a failing
    // case that returns.
    EXPECT_EQ(failed, c.fails);
  }

  // Every captured record is searched, whatever its domain, including the prompt-failure messages
  // checked below.
  for (const test::LogRecord& record : captured.records()) {
    EXPECT_EQ(record.message.find(marker), std::string::npos) << record.message;
  }
  // The failed prompts were logged, without the folder or the command they asked about.
  const std::vector<std::string> expected = {
      "approval prompt failed: no window to prompt from; no folder is approved, as after a decline",
      "approval prompt failed: no window to prompt from; the command is not run",
  };
  std::vector<std::string> promptFailures;
  // Only localtools messages with this prefix are kept, in log order. The comparison then needs
  // exactly two, the folder prompt before the command prompt, as the cases run.
  for (const std::string& message : captured.messages(log::domain::localtools)) {
    if (message.starts_with("approval prompt failed")) promptFailures.push_back(message);
  }
  EXPECT_EQ(promptFailures, expected) << captured.text();
}

}  // namespace
}  // namespace bv
