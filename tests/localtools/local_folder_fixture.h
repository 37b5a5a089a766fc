#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings/defaults.h"
#include "localtools/local_tool_executor.h"
#include "localtools/local_workspace_store.h"
#include "support/fake_clock.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
// Readable values in test failures.
inline void PrintTo(const JSONValue& value, std::ostream* out) { *out << toJSONText(value); }
}  // namespace bv

namespace bv::test {

// Answers folder prompts with a scripted function and counts them.
class FakeFolderPrompter : public FolderApprovalPrompting {
 public:
  std::optional<ApprovedFolder> promptForFolder(const std::optional<std::string>& requestedName) override;
  std::function<std::optional<ApprovedFolder>(const std::optional<std::string>&)> answer;
  std::vector<std::optional<std::string>> requests;
};

// Answers command prompts; a held prompter waits until release() so that
// concurrent callers can pile up behind it.
class FakeCommandPrompter : public CommandApprovalPrompting {
 public:
  explicit FakeCommandPrompter(LocalCommandApprovalDecision decision = LocalCommandApprovalDecision::allowOnce)
      : decision_(decision) {}
  LocalCommandApprovalDecision promptForCommand(const LocalCommandApprovalRequest& request) override;

  void hold();
  void release(LocalCommandApprovalDecision decision);
  void setDecision(LocalCommandApprovalDecision decision);
  // Waits until `n` prompts have started.
  void waitForPrompts(std::size_t n);
  std::vector<LocalCommandApprovalRequest> requests();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  LocalCommandApprovalDecision decision_;
  bool held_ = false;
  std::vector<LocalCommandApprovalRequest> requests_;
};

// Stands in for the git and command tools: echoes what it was given.
class FakeCommandTools : public LocalCommandTools {
 public:
  JSONValue gitStatus(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) override;
  JSONValue gitDiff(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) override;
  JSONValue runCommand(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) override;
  std::vector<std::pair<std::string, ToolInput>> calls;
};

class FakeMac : public MacCapabilityExecuting {
 public:
  JSONValue execute(LocalToolName tool, const ToolInput& input, std::stop_token stop) override;
  std::vector<std::pair<LocalToolName, ToolInput>> calls;
};

// A temporary folder with an approved folder "project" in it and, beside it,
// "outside", which no tool may read or write.
class LocalFolderFixture {
 public:
  explicit LocalFolderFixture(bool readOnly = false);

  std::filesystem::path root() const { return root_; }
  std::filesystem::path outside() const { return outside_; }
  const std::string& scopeId() const { return folder.id; }

  // Files under the approved folder (or outside it), folders made as needed.
  void write(const std::string& relative, const std::string& content) const;
  void writeOutside(const std::string& relative, const std::string& content) const;
  void mkdir(const std::string& relative) const;
  void symlink(const std::string& relative, const std::filesystem::path& target) const;
  void hardlink(const std::string& relative, const std::filesystem::path& existing) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

  // Runs a tool; error() returns the failure's text (and fails the test when
  // the tool succeeded).
  JSONValue run(LocalToolName tool, ToolInput input) const;
  std::string error(LocalToolName tool, ToolInput input) const;
  // The input with "scopeId" set to the approved folder's id.
  ToolInput scoped(ToolInput input) const;

  TempDir temp;
  ManualMainQueue mainQueue;
  FakeClock clock{std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{5}};
  Defaults defaults{temp.path() / "defaults.json"};
  std::shared_ptr<LocalWorkspaceStore> store;
  std::shared_ptr<FakeCommandTools> commands = std::make_shared<FakeCommandTools>();
  std::shared_ptr<FakeMac> mac = std::make_shared<FakeMac>();
  std::unique_ptr<LocalToolExecutor> executor;
  ApprovedFolder folder;

 private:
  std::filesystem::path root_;
  std::filesystem::path outside_;
};

// Every file below a folder with its content, to show that nothing changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

}  // namespace bv::test
