#include "localtools/local_workspace_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "core/concurrency/cancelled.h"
#include "core/crypto/uuid.h"
#include "core/files/xdg_paths.h"
#include "core/text/case.h"
#include "core/text/trim.h"
#include "core/time/iso8601.h"
#include "localtools/confined_path.h"
#include "localtools/folder_bookmark.h"
#include "localtools/local_access_error.h"
#include "localtools/local_pii_guard.h"

namespace bv {
namespace {

// "fld_" and the first 8 hexadecimal digits of a fresh random UUID.
std::string newFolderId() { return "fld_" + text::lowercased(uuidV4().substr(0, 8)); }

std::string standardized(const std::filesystem::path& path) {
  std::string out = path.lexically_normal().string();
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}

std::string lastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string homeOrEmpty() {
  try {
    return standardized(homeDirectory());
  } catch (const std::exception&) {
    return {};
  }
}

bool isGitComponent(std::string_view component) { return text::lowercased(component) == ".git"; }

bool hasGitComponent(std::string_view path) {
  const auto parts = pathComponents(path);
  return std::any_of(parts.begin(), parts.end(), isGitComponent);
}

}  // namespace

std::string abbreviatingWithTilde(const std::string& path, const std::string& home) {
  if (home.empty() || home == "/") return path;
  if (path == home) return "~";
  if (path.starts_with(home) && path[home.size()] == '/') return "~" + path.substr(home.size());
  return path;
}

LocalWorkspaceStore::LocalWorkspaceStore(Defaults& defaults, Now now) : defaults_(defaults), now_(std::move(now)) {
  if (auto data = defaults_.data(kDefaultsKey)) {
    if (auto decoded = decodeApprovedFolders(*data)) folders_ = std::move(*decoded);
  }
}

std::vector<ApprovedFolder> LocalWorkspaceStore::folders() const {
  std::lock_guard lock(lock_);
  return folders_;
}

std::size_t LocalWorkspaceStore::addObserver(std::function<void()> observer) {
  std::lock_guard lock(observersLock_);
  observers_.emplace_back(++nextObserver_, std::move(observer));
  return nextObserver_;
}

void LocalWorkspaceStore::removeObserver(std::size_t token) {
  std::lock_guard lock(observersLock_);
  std::erase_if(observers_, [&](const auto& entry) { return entry.first == token; });
}

void LocalWorkspaceStore::notifyObservers() {
  std::vector<std::function<void()>> toCall;
  {
    std::lock_guard lock(observersLock_);
    for (const auto& entry : observers_) toCall.push_back(entry.second);
  }
  for (const auto& observer : toCall) observer();
}

// The settings store keeps a value it cannot write in memory for this run and
// says why; the list here keeps the change either way.
void LocalWorkspaceStore::saveLocked(const std::vector<ApprovedFolder>& folders) {
  defaults_.setData(kDefaultsKey, encodeApprovedFolders(folders));
}

ApprovedFolder LocalWorkspaceStore::addFolder(const std::filesystem::path& folder,
                                              const std::optional<std::string>& displayName, bool readOnly) {
  if (!folder.is_absolute()) throw LocalAccessError::invalidPath("Only local file URLs can be approved.");
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw LocalAccessError::invalidPath("Selected path is not an existing directory.");
  }
  const std::string path = standardized(folder);
  ApprovedFolder record;
  try {
    record.bookmarkData = createFolderBookmark(path);
  } catch (const std::system_error& error) {
    throw LocalAccessError::bookmarkUnavailable("Could not create bookmark for " + lastComponent(path) + ": " +
                                                error.code().message());
  }
  record.id = newFolderId();
  if (displayName) {
    record.displayName = *displayName;
  } else {
    const std::string last = lastComponent(path);
    record.displayName = last.empty() ? path : last;
  }
  record.pathSummary = abbreviatingWithTilde(path, homeOrEmpty());
  record.readOnly = readOnly;
  record.addedAt = ISO8601Timestamp::string(now_());
  {
    std::lock_guard lock(lock_);
    folders_.push_back(record);
    saveLocked(folders_);
  }
  notifyObservers();
  return record;
}

void LocalWorkspaceStore::removeFolder(std::string_view id) {
  {
    std::lock_guard lock(lock_);
    std::erase_if(folders_, [&](const ApprovedFolder& f) { return f.id == id; });
    saveLocked(folders_);
  }
  notifyObservers();
}

void LocalWorkspaceStore::setReadOnly(std::string_view id, bool readOnly) {
  {
    std::lock_guard lock(lock_);
    const auto it = std::find_if(folders_.begin(), folders_.end(), [&](const ApprovedFolder& f) { return f.id == id; });
    if (it == folders_.end()) return;
    it->readOnly = readOnly;
    saveLocked(folders_);
  }
  notifyObservers();
}

std::optional<ApprovedFolder> LocalWorkspaceStore::resolveFolder(std::string_view scopeId) const {
  std::lock_guard lock(lock_);
  return resolveFolderLocked(scopeId);
}

std::optional<ApprovedFolder> LocalWorkspaceStore::resolveFolderLocked(std::string_view scopeId) const {
  for (const ApprovedFolder& folder : folders_) {
    if (folder.id == scopeId) return folder;
  }
  const std::string wanted = text::lowercased(text::trimWhitespaceAndNewlines(scopeId));
  if (wanted.empty()) return std::nullopt;
  const ApprovedFolder* found = nullptr;
  for (const ApprovedFolder& folder : folders_) {
    if (text::lowercased(folder.displayName) != wanted) continue;
    if (found) return std::nullopt;  // ambiguous: only the ids work
    found = &folder;
  }
  if (!found) return std::nullopt;
  return *found;
}

FolderScope LocalWorkspaceStore::openScope(std::string_view scopeId, const std::optional<std::string>& relativePath,
                                           bool requireWrite) const {
  const auto folder = resolveFolder(scopeId);
  if (!folder) throw LocalAccessError::unknownScope(std::string(scopeId));
  if (requireWrite && folder->readOnly) throw LocalAccessError::readOnlyFolder(folder->displayName);
  if (!folder->bookmarkData) throw LocalAccessError::bookmarkUnavailable(folder->displayName);
  auto opened = openBookmarkedFolder(*folder->bookmarkData);
  if (!opened) throw LocalAccessError::bookmarkUnavailable(folder->displayName);
  SafeTarget target = resolveSafeTarget(opened->root, relativePath, requireWrite);
  return FolderScope{std::move(opened->root), std::move(target.path), std::move(target.relative),
                     std::move(opened->fd)};
}

LocalWorkspaceStore::SafeTarget LocalWorkspaceStore::resolveSafeTarget(const std::string& root,
                                                                       const std::optional<std::string>& relativePath,
                                                                       bool forWrite) {
  if (!relativePath) return {root, ""};
  const std::string& given = *relativePath;
  if (given.find('\0') != std::string::npos) throw LocalAccessError::invalidPath("Path contains null byte.");
  const std::string trimmed = text::trimWhitespaceAndNewlines(given);
  if (trimmed.empty() || trimmed == ".") return {root, ""};
  if (trimmed.starts_with('/') || trimmed.starts_with('~')) throw LocalAccessError::pathEscape(given);
  if (trimmed.find('\\') != std::string::npos) {
    throw LocalAccessError::invalidPath("Backslashes are not allowed in relative paths.");
  }
  std::string joined = root;
  size_t start = 0;
  for (;;) {
    const size_t slash = trimmed.find('/', start);
    const std::string_view piece = std::string_view(trimmed).substr(start, slash - start);
    if (piece == "..") throw LocalAccessError::pathEscape(given);
    if (!piece.empty() && piece != ".") {
      if (!joined.ends_with('/')) joined += '/';
      joined += piece;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (LocalPIIGuard::isDeniedPath(trimmed)) throw LocalAccessError::deniedSensitiveFile(trimmed);
  // Nothing writes into a repository's own files (hooks, config): as good as
  // running code.
  if (forWrite && hasGitComponent(trimmed)) throw LocalAccessError::deniedSensitiveFile(trimmed);

  const auto resolved = resolveSymlinks(joined);
  if (!resolved) throw LocalAccessError::pathEscape(given);
  const auto relative = relativeToRoot(root, *resolved);
  if (!relative) throw LocalAccessError::pathEscape(given);
  if (!relative->empty()) {
    if (LocalPIIGuard::isDeniedPath(*relative)) throw LocalAccessError::deniedSensitiveFile(trimmed);
    if (forWrite && hasGitComponent(*relative)) throw LocalAccessError::deniedSensitiveFile(trimmed);
  }
  return {*resolved, *relative};
}

void LocalWorkspaceStore::setApprovalPrompter(std::shared_ptr<FolderApprovalPrompting> prompter) {
  std::lock_guard lock(lock_);
  approvalPrompter_ = std::move(prompter);
}

void LocalWorkspaceStore::setCommandApprovalPrompter(std::shared_ptr<CommandApprovalPrompting> prompter) {
  std::lock_guard lock(lock_);
  commandApprovalPrompter_ = std::move(prompter);
}

std::shared_ptr<CommandApprovalPrompting> LocalWorkspaceStore::commandApprovalPrompter() const {
  std::lock_guard lock(lock_);
  return commandApprovalPrompter_;
}

std::shared_ptr<FolderApprovalPrompting> LocalWorkspaceStore::nextApprovalPrompter() {
  std::lock_guard lock(lock_);
  // A time in the future counts as recent too.
  if (lastPromptDeclinedAt_ && now_() - *lastPromptDeclinedAt_ < kDeclineCooldown) return nullptr;
  return approvalPrompter_;
}

std::optional<ApprovedFolder> LocalWorkspaceStore::requestFolderApproval(
    const std::optional<std::string>& requestedName) {
  const auto prompter = nextApprovalPrompter();
  if (!prompter) return std::nullopt;
  std::optional<ApprovedFolder> approved;
  try {
    approved = prompter->promptForFolder(requestedName);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception&) {
    // A prompt that failed approved nothing: a decline.
  }
  std::lock_guard lock(lock_);
  if (approved) {
    lastPromptDeclinedAt_.reset();
  } else {
    lastPromptDeclinedAt_ = now_();
  }
  return approved;
}

bool LocalWorkspaceStore::requestActionApproval(LocalToolName tool, const MacActionApproval& approval) {
  LocalCommandApprovalRequest request;
  request.command = std::string(rawValue(tool));
  request.action = approval;
  const auto prompter = commandApprovalPrompter();
  if (!prompter) return false;
  try {
    return prompter->promptForCommand(request) != LocalCommandApprovalDecision::deny;
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace bv
