/*
 * Tests LocalToolExecutor, which takes a LocalToolName and a ToolInput and routes the call by
 * kind. File tools have their scopeId resolved through the fixture's folder store, and an unknown
 * name is first offered to the approval prompter. Git and command tools go to the command runner.
 * mac_ tools go to the mac runner untouched. FakeFolderPrompter records the name each request
 * carried and returns whatever its answer callback gives, and the fixture's fake clock decides
 * when a declined prompt may be shown again. A stop token is checked before any scope work, and
 * runFileWork checks it again after the work returns.
 */
#include "localtools/local_tool_executor.h"

#include <gtest/gtest.h>

#include "core/concurrency/cancelled.h"
#include "local_folder_fixture.h"
#include "localtools/local_tool_name.h"

namespace bv {
namespace {

using test::FakeFolderPrompter;
using test::LocalFolderFixture;
using Tool = LocalToolName;

// The enum order is part of the contract: each name's position in this table must equal the tool's
// underlying value, so a name inserted anywhere but the end would renumber every later tool.
TEST(LocalToolName, MatchesTheFifteenNamesExactly) {
  const std::vector<std::pair<const char*, std::optional<MacCapability>>> names = {
      {"local_list_files", std::nullopt},
      {"local_read_file", std::nullopt},
      {"local_search_files", std::nullopt},
      {"local_write_file", std::nullopt},
      {"local_edit_file", std::nullopt},
      {"local_git_status", std::nullopt},
      {"local_git_diff", std::nullopt},
      {"local_run_command", std::nullopt},
      {"mac_spotlight_search", MacCapability::spotlight},
      {"mac_list_shortcuts", MacCapability::shortcuts},
      {"mac_run_shortcut", MacCapability::shortcuts},
      {"mac_calendar_upcoming", MacCapability::calendar},
      {"mac_create_reminder", MacCapability::reminders},
      {"mac_notify", MacCapability::notifications},
      {"mac_open", MacCapability::open},
  };
  for (size_t i = 0; i < names.size(); ++i) {
    const auto tool = localToolName(names[i].first);
    ASSERT_TRUE(tool) << names[i].first;
    // The cast compares the enum's value with the table index, so mac_open, the fifteenth entry at
    // index 14, must have value 14.
    EXPECT_EQ(static_cast<size_t>(*tool), i);
    EXPECT_EQ(rawValue(*tool), names[i].first);
    EXPECT_EQ(macCapability(*tool), names[i].second) << names[i].first;
  }
  // Matching is exact. A change of case, a leading or trailing space, a bare prefix and the empty
  // string are all refused, as is a plausible name that is not among the fifteen.
  for (const char* other : {"local_delete_file", "Local_read_file", "LOCAL_LIST_FILES", " local_read_file",
                            "local_read_file ", "mac_", ""}) {
    EXPECT_FALSE(localToolName(other)) << other;
  }
}

TEST(LocalToolExecutor, RequireStringTrimsAndRefusesBlanks) {
  // A string is trimmed of all whitespace, newlines included. A whitespace-only string, a number,
  // a JSON null and an absent key all fail the same way, with the key named at the end of the
  // message.
  const ToolInput input = {{"a", " x \n"}, {"blank", " \t"}, {"n", 3.0}, {"null", nullptr}};
  EXPECT_EQ(LocalToolExecutor::requireString(input, "a"), "x");
  for (const char* key : {"blank", "n", "null", "missing"}) {
    try {
      LocalToolExecutor::requireString(input, key);
      ADD_FAILURE() << key;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), std::string("Invalid local path: Missing required parameter: ") + key);
    }
  }
}

TEST(LocalToolExecutor, ListingWithoutAScopeListsTheFolders) {
  LocalFolderFixture f;
  auto prompter = std::make_shared<FakeFolderPrompter>();
  f.store->setApprovalPrompter(prompter);
  const JSONValue expected = JSONValue::Object{{"scopes", JSONValue::Array{JSONValue::Object{
                                                              {"scopeId", f.folder.id},
                                                              {"displayName", "project"},
                                                              {"pathSummary", f.root().string()},
                                                              {"readOnly", false},
                                                          }}}};
  EXPECT_EQ(f.run(Tool::local_list_files, {}), expected);
  // A blank or non-string scopeId counts as no scope at all, so listing returns every approved
  // folder rather than treating it as an unknown name.
  EXPECT_EQ(f.run(Tool::local_list_files, {{"scopeId", "   "}}), expected);
  EXPECT_EQ(f.run(Tool::local_list_files, {{"scopeId", 7.0}}), expected);
  // With at least one folder approved, listing without a scope never asks the prompter.
  EXPECT_TRUE(prompter->requests.empty());
}

TEST(LocalToolExecutor, ListingWithNoFoldersPromptsOnceWithoutAName) {
  LocalFolderFixture f;
  f.store->removeFolder(f.folder.id);
  auto prompter = std::make_shared<FakeFolderPrompter>();
  f.store->setApprovalPrompter(prompter);

  EXPECT_EQ(f.run(Tool::local_list_files, {}), JSONValue(JSONValue::Object{{"scopes", JSONValue::Array{}}}));
  // With nothing approved, the prompter is asked exactly once, and the request carries no name
  // because no scope was given.
  EXPECT_EQ(prompter->requests, (std::vector<std::optional<std::string>>{std::nullopt}));
  // Declined less than a minute ago: no prompt.
  EXPECT_EQ(f.run(Tool::local_list_files, {}), JSONValue(JSONValue::Object{{"scopes", JSONValue::Array{}}}));
  EXPECT_EQ(prompter->requests.size(), 1u);

  // Advancing the fake clock by 60 seconds ends the quiet period after the decline. The new answer
  // approves the root read-only, so the same listing now returns it with readOnly true.
  f.clock.advance(60);
  prompter->answer = [&](const std::optional<std::string>&) {
    return f.store->addFolder(f.root(), std::nullopt, true);
  };
  const JSONValue listed = f.run(Tool::local_list_files, {});
  const auto* scopes = listed.member("scopes")->ifArray();
  ASSERT_EQ(scopes->size(), 1u);
  EXPECT_EQ(*(*scopes)[0].member("readOnly"), JSONValue(true));
}

TEST(LocalToolExecutor, AnUnknownScopeAsksForAFolderNamingIt) {
  LocalFolderFixture f;
  f.write("notes.txt", "hello");
  auto prompter = std::make_shared<FakeFolderPrompter>();
  f.store->setApprovalPrompter(prompter);

  // Known once trimmed: no prompt.
  EXPECT_EQ(*f.run(Tool::local_read_file, {{"scopeId", " project "}, {"relativePath", "notes.txt"}}).member("content"),
            JSONValue("hello"));
  EXPECT_TRUE(prompter->requests.empty());

  // Declined: the tool's own unknown-scope error.
  EXPECT_EQ(f.error(Tool::local_read_file, {{"scopeId", " Elsewhere "}, {"relativePath", "notes.txt"}}),
            "No approved local folder matches “Elsewhere”. Approve it in Brivanta Settings (Ctrl+,) → Approved Local "
            "Folders.");
  // The prompter receives the trimmed name, not the raw value with its spaces.
  EXPECT_EQ(prompter->requests, (std::vector<std::optional<std::string>>{"Elsewhere"}));

  // Approved: the call runs against the new folder's id.
  f.clock.advance(61);
  std::string newId;
  // Another folder: the one approved before is not approved twice.
  f.writeOutside("notes.txt", "hello");
  prompter->answer = [&](const std::optional<std::string>&) {
    auto folder = f.store->addFolder(f.outside(), std::string("approved-now"), false);
    newId = folder.id;
    return folder;
  };
  const ToolInput input = {{"scopeId", "Elsewhere"}, {"relativePath", "notes.txt"}};
  const JSONValue result = f.run(Tool::local_read_file, input);
  // The result reports the newly approved folder's id, which shows the call was retried with that
  // id in place of the name the caller gave.
  EXPECT_EQ(*result.member("scopeId"), JSONValue(newId));
  EXPECT_EQ(*result.member("content"), JSONValue("hello"));
  EXPECT_EQ(*input.at("scopeId").ifString(), "Elsewhere");  // the caller's input is untouched
}

TEST(LocalToolExecutor, AScopeThatIsNoStringIsAMissingParameter) {
  LocalFolderFixture f;
  auto prompter = std::make_shared<FakeFolderPrompter>();
  f.store->setApprovalPrompter(prompter);
  // Unlike listing, a read tool needs a scope. A number, a blank string and null all raise the
  // missing-parameter error before any prompt is made.
  for (const JSONValue& scope : {JSONValue(3.0), JSONValue(" "), JSONValue(nullptr)}) {
    EXPECT_EQ(f.error(Tool::local_read_file, {{"scopeId", scope}, {"relativePath", "a"}}),
              "Invalid local path: Missing required parameter: scopeId");
  }
  EXPECT_TRUE(prompter->requests.empty());
}

TEST(LocalToolExecutor, GitAndCommandToolsGetTheResolvedScope) {
  LocalFolderFixture f;
  auto prompter = std::make_shared<FakeFolderPrompter>();
  // The answer hands back the already approved folder, so any unknown scope resolves to it.
  prompter->answer = [&](const std::optional<std::string>&) { return f.folder; };
  f.store->setApprovalPrompter(prompter);
  EXPECT_EQ(*f.run(Tool::local_git_status, {{"scopeId", "project"}}).member("tool"), JSONValue("gitStatus"));
  EXPECT_EQ(*f.run(Tool::local_git_diff, {{"scopeId", "nope"}, {"relativePath", "x"}}).member("tool"),
            JSONValue("gitDiff"));
  EXPECT_EQ(*f.run(Tool::local_run_command, {{"command", "ls"}}).member("tool"), JSONValue("runCommand"));
  ASSERT_EQ(f.commands->calls.size(), 3u);
  // A known name is forwarded as written, while the unknown name in the diff call is replaced by
  // the resolved folder's id. run_command has no scopeId and is forwarded unchanged.
  EXPECT_EQ(f.commands->calls[0].second, (ToolInput{{"scopeId", "project"}}));
  EXPECT_EQ(f.commands->calls[1].second, (ToolInput{{"scopeId", f.folder.id}, {"relativePath", "x"}}));
  EXPECT_EQ(f.commands->calls[2].second, (ToolInput{{"command", "ls"}}));
  // Only the unknown scope in the diff call led to a prompt.
  EXPECT_EQ(prompter->requests.size(), 1u);
}

TEST(LocalToolExecutor, MacToolsGoOnUntouchedWithoutAPrompt) {
  LocalFolderFixture f;
  auto prompter = std::make_shared<FakeFolderPrompter>();
  f.store->setApprovalPrompter(prompter);
  const ToolInput input = {{"scopeId", "unknown"}, {"target", "notes.txt"}};
  // A mac_ tool reaches the mac runner with its input exactly as given, even an unknown scopeId,
  // and nothing is resolved or prompted.
  EXPECT_EQ(*f.run(Tool::mac_open, input).member("tool"), JSONValue("mac_open"));
  ASSERT_EQ(f.mac->calls.size(), 1u);
  EXPECT_EQ(f.mac->calls[0], std::make_pair(Tool::mac_open, input));
  EXPECT_TRUE(prompter->requests.empty());

  // Constructing the executor with a null mac runner throws invalid_argument.
  EXPECT_THROW(LocalToolExecutor(f.store, f.commands, nullptr), std::invalid_argument);
}

TEST(LocalToolExecutor, AStopBeforeOrDuringFileWorkEndsInCancelled) {
  LocalFolderFixture f;
  auto prompter = std::make_shared<FakeFolderPrompter>();
  f.store->setApprovalPrompter(prompter);
  std::stop_source stopped;
  // The stop is requested before execute runs, so Cancelled is thrown before the unknown scope is
  // resolved or the file is written.
  stopped.request_stop();
  EXPECT_THROW(
      f.executor->execute(Tool::local_write_file, {{"scopeId", "nope"}, {"relativePath", "a.txt"}, {"content", "x"}},
                          stopped.get_token()),
      Cancelled);
  EXPECT_TRUE(prompter->requests.empty());
  EXPECT_FALSE(f.exists("a.txt"));

  // Stopped while the work runs: its effect stays, its result is dropped.
  std::stop_source source;
  EXPECT_THROW(
      LocalToolExecutor::runFileWork(
          source.get_token(),
          [&] {
            const JSONValue result = f.executor->writeFile(f.scoped({{"relativePath", "b.txt"}, {"content", "kept"}}));
            // The stop arrives only after writeFile has returned. runFileWork still throws
            // Cancelled, so the token is checked once the work finishes, and the write is not
            // undone.
            source.request_stop();
            return result;
          }),
      Cancelled);
  EXPECT_EQ(f.read("b.txt"), "kept");
}

}  // namespace
}  // namespace bv
