/*
 * Implements the test doubles and the folder fixture shared by the local tool tests. The fixture
 * makes a project folder and an outside folder under one canonical temporary path and registers
 * project as the approved folder in a LocalWorkspaceStore. Tool runs go through a
 * LocalToolExecutor built on fake command tools and a fake mac. The command prompter can block its
 * callers while held, so tests can line up concurrent prompts. snapshot records a tree for
 * before-and-after comparisons.
 */
#include "local_folder_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace bv::test {

namespace fs = std::filesystem;

// Records every request, even when no answer function is set, in which case it declines with
// nullopt.
std::optional<ApprovedFolder> FakeFolderPrompter::promptForFolder(const std::optional<std::string>& requestedName) {
  requests.push_back(requestedName);
  return answer ? answer(requestedName) : std::nullopt;
}

LocalCommandApprovalDecision FakeCommandPrompter::promptForCommand(const LocalCommandApprovalRequest& request) {
  // The request is recorded and waiters are woken before blocking, so waitForPrompts sees a held
  // prompt as started. The decision is read only after the wait ends, so held callers return
  // whatever release() set.
  std::unique_lock lock(mutex_);
  requests_.push_back(request);
  changed_.notify_all();
  changed_.wait(lock, [&] { return !held_; });
  return decision_;
}

// Holds only prompts that start or are still waiting after this call.
void FakeCommandPrompter::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

// The decision and the flag change under one lock, so every waiting caller wakes to the new
// decision.
void FakeCommandPrompter::release(LocalCommandApprovalDecision decision) {
  std::lock_guard lock(mutex_);
  decision_ = decision;
  held_ = false;
  changed_.notify_all();
}

void FakeCommandPrompter::setDecision(LocalCommandApprovalDecision decision) {
  std::lock_guard lock(mutex_);
  decision_ = decision;
}

// Counts every prompt that has started, finished or still held, because requests_ is never
// cleared.
void FakeCommandPrompter::waitForPrompts(std::size_t n) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return requests_.size() >= n; });
}

// Returns a copy taken under the lock, so the caller's vector does not change as other threads add
// requests.
std::vector<LocalCommandApprovalRequest> FakeCommandPrompter::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Each fake records its name and input and returns an object naming the tool, so tests can check
// routing without running git or commands.
JSONValue FakeCommandTools::gitStatus(LocalWorkspaceStore&, const ToolInput& input, std::stop_token) {
  calls.emplace_back("gitStatus", input);
  return JSONValue::Object{{"tool", "gitStatus"}};
}

JSONValue FakeCommandTools::gitDiff(LocalWorkspaceStore&, const ToolInput& input, std::stop_token) {
  calls.emplace_back("gitDiff", input);
  return JSONValue::Object{{"tool", "gitDiff"}};
}

JSONValue FakeCommandTools::runCommand(LocalWorkspaceStore&, const ToolInput& input, std::stop_token) {
  calls.emplace_back("runCommand", input);
  return JSONValue::Object{{"tool", "runCommand"}};
}

// The result is named by rawValue(tool), so tests can tell which capability was routed here.
JSONValue FakeMac::execute(LocalToolName tool, const ToolInput& input, std::stop_token) {
  calls.emplace_back(tool, input);
  return JSONValue::Object{{"tool", std::string(rawValue(tool))}};
}

// canonical removes links from the temporary path, so root() matches the absolute paths that
// programs print, such as the prefix the ripgrep test strips. The store and executor use the
// fixture's defaults, queue, clock and fakes, which are declared before them and already built.
LocalFolderFixture::LocalFolderFixture(bool readOnly) {
  const fs::path base = fs::canonical(temp.path());
  root_ = base / "project";
  outside_ = base / "outside";
  fs::create_directories(root_);
  fs::create_directories(outside_);
  store = std::make_shared<LocalWorkspaceStore>(defaults, mainQueue, clock);
  folder = store->addFolder(root_, std::nullopt, readOnly);
  executor = std::make_unique<LocalToolExecutor>(store, commands, mac);
}

// Makes missing parent folders and truncates, so writing a file again replaces its earlier
// content.
static void writeFileAt(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

void LocalFolderFixture::write(const std::string& relative, const std::string& content) const {
  writeFileAt(root_ / relative, content);
}

void LocalFolderFixture::writeOutside(const std::string& relative, const std::string& content) const {
  writeFileAt(outside_ / relative, content);
}

void LocalFolderFixture::mkdir(const std::string& relative) const { fs::create_directories(root_ / relative); }

// The target is stored as given, so a relative target such as "README.md" resolves from the link's
// own folder.
void LocalFolderFixture::symlink(const std::string& relative, const fs::path& target) const {
  fs::create_directories((root_ / relative).parent_path());
  fs::create_symlink(target, root_ / relative);
}

void LocalFolderFixture::hardlink(const std::string& relative, const fs::path& existing) const {
  fs::create_directories((root_ / relative).parent_path());
  fs::create_hard_link(existing, root_ / relative);
}

// A missing file gives an empty string.
std::string LocalFolderFixture::read(const std::string& relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// symlink_status does not follow links, so a dangling link still counts as existing.
bool LocalFolderFixture::exists(const std::string& relative) const {
  std::error_code ec;
  return fs::symlink_status(root_ / relative, ec).type() != fs::file_type::not_found;
}

JSONValue LocalFolderFixture::run(LocalToolName tool, ToolInput input) const {
  return executor->execute(tool, input, std::stop_token());
}

// Returns the exception text. A tool that succeeds adds a test failure and yields an empty string.
std::string LocalFolderFixture::error(LocalToolName tool, ToolInput input) const {
  try {
    const JSONValue result = run(tool, std::move(input));
    ADD_FAILURE() << "expected a failure, got " << toJSONText(result);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// insert_or_assign replaces any scopeId the input already carries.
ToolInput LocalFolderFixture::scoped(ToolInput input) const {
  input.insert_or_assign("scopeId", JSONValue(folder.id));
  return input;
}

// Symlinks are recorded by target and not entered, regular files by content, and anything else as
// <dir>. Keys are relative paths, so two snapshots compare equal only when nothing was added,
// removed or changed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      files[relative] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream out;
      out << in.rdbuf();
      files[relative] = out.str();
    } else {
      files[relative] = "<dir>";
    }
  }
  return files;
}

}  // namespace bv::test
