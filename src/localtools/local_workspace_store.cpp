/*
 * Keeps the list of approved folders: a vector guarded by lock_, saved to the settings under
 * kDefaultsKey and published to observers on every change. Folders are added by path and
 * recognised by their bookmark, so a second approval of the same folder is refused. Calls find a
 * folder by its id or by a unique display name. openScope turns a scope and a relative path into
 * an opened folder and a confined target, refusing sensitive paths both before and after symlinks
 * are resolved. Folder and action prompts go through prompters installed with the setters, and a
 * declined folder prompt suppresses further ones for kDeclineCooldown.
 */
#include "localtools/local_workspace_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "core/concurrency/cancelled.h"
#include "core/crypto/uuid.h"
#include "core/files/xdg_paths.h"
#include "core/log/log.h"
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

// Normalizes lexically, without touching the disk, then drops trailing slashes except a lone root:
// "/Users/a/proj/" becomes "/Users/a/proj", while "/" stays.
std::string standardized(const std::filesystem::path& path) {
  std::string out = path.lexically_normal().string();
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}

// The root "/" yields an empty name, which addFolder replaces with the full path.
std::string lastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A cancellation passes through. Any other failure only costs the tilde form, because an empty
// home leaves paths unabbreviated.
std::string homeOrEmpty() {
  try {
    return standardized(homeDirectory());
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    log::warning(log::domain::localtools,
                 std::string("the home folder is unknown (") + error.what() + "); the folder's path is shown in full");
    return {};
  }
}

// Compared in lower case, so ".GIT" counts as well.
bool isGitComponent(std::string_view component) { return text::lowercased(component) == ".git"; }

bool hasGitComponent(std::string_view path) {
  const auto parts = pathComponents(path);
  return std::any_of(parts.begin(), parts.end(), isGitComponent);
}

}  // namespace

std::string abbreviatingWithTilde(const std::string& path, const std::string& home) {
  // An empty or root home leaves the path whole. With home "/Users/a", "/Users/a/proj" becomes
  // "~/proj", while "/Users/ab" stays as it is because the next character must be a slash.
  if (home.empty() || home == "/") return path;
  if (path == home) return "~";
  if (path.starts_with(home) && path[home.size()] == '/') return "~" + path.substr(home.size());
  return path;
}

static std::vector<ApprovedFolder> loadFolders(const Defaults& defaults) {
  if (auto data = defaults.data(LocalWorkspaceStore::kDefaultsKey)) {
    // Undecodable data is logged and treated as no folders; the stored data stays until the next
    // change overwrites it.
    if (auto decoded = decodeApprovedFolders(*data)) return std::move(*decoded);
    log::warning(log::domain::localtools, "the approved folders cannot be read from the settings; none are approved");
  }
  return {};
}

LocalWorkspaceStore::LocalWorkspaceStore(Defaults& defaults, MainQueue& mainQueue, Clock& clock)
    : defaults_(defaults), clock_(clock), folders_(loadFolders(defaults)), published_(mainQueue, folders_) {}

std::vector<ApprovedFolder> LocalWorkspaceStore::folders() const {
  std::lock_guard lock(lock_);
  // Returns a copy, so callers can use it after the lock is released.
  return folders_;
}

Subscription LocalWorkspaceStore::observeFolders(std::function<void(const std::vector<ApprovedFolder>&)> observer) {
  return published_.subscribe(std::move(observer));
}

// Saving and publishing in the same hold of the lock keeps the stored and the
// published list in the order of the changes. Neither waits: the settings
// store writes its file, and observers run later on the main queue. A value
// the settings store cannot write stays in memory there, and it says why.
void LocalWorkspaceStore::changedLocked() {
  // Callers hold lock_; addFolder, removeFolder and setReadOnly each end their change with this
  // call.
  defaults_.setData(kDefaultsKey, encodeApprovedFolders(folders_));
  published_.set(folders_);
}

ApprovedFolder LocalWorkspaceStore::addFolder(const std::filesystem::path& folder,
                                              const std::optional<std::string>& displayName, bool readOnly) {
  if (!folder.is_absolute()) throw LocalAccessError::invalidPath("Only local file URLs can be approved.");
  struct stat info {};
  // stat follows symlinks, so a link to a folder is accepted as that folder.
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw LocalAccessError::invalidPath("Selected path is not an existing directory.");
  }
  // The bookmark and the record's fields are made before the lock is taken; only the duplicate
  // check and the append run under it.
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
    // Only the root gives an empty last component, so "/" is named "/".
    record.displayName = last.empty() ? path : last;
  }
  record.pathSummary = abbreviatingWithTilde(path, homeOrEmpty());
  record.readOnly = readOnly;
  record.addedAt = ISO8601Timestamp::string(clock_.now());
  std::lock_guard lock(lock_);
  // Checked under the lock, so two adds of one folder cannot both pass.
  if (const auto approved = withBookmarkLocked(*record.bookmarkData)) {
    throw LocalAccessError::invalidPath(alreadyApprovedText(*approved));
  }
  folders_.push_back(record);
  changedLocked();
  return record;
}

std::optional<ApprovedFolder> LocalWorkspaceStore::approvedFolderAt(const std::filesystem::path& folder) const {
  std::string bookmark;
  try {
    bookmark = createFolderBookmark(folder);
  } catch (const std::system_error&) {
    return std::nullopt;  // no folder there, so none approved
  }
  std::lock_guard lock(lock_);
  return withBookmarkLocked(bookmark);
}

std::optional<ApprovedFolder> LocalWorkspaceStore::withBookmarkLocked(std::string_view bookmark) const {
  // A record whose folder is gone (deleted, moved) approves nothing: its inode
  // number may already belong to another folder, and a moved folder is to be
  // approved again at its new place.
  const auto found = std::find_if(folders_.begin(), folders_.end(), [&](const ApprovedFolder& folder) {
    // Records without bookmark data never match; the first match is returned as a copy.
    return folder.bookmarkData && sameBookmarkedFolder(*folder.bookmarkData, bookmark) &&
           openBookmarkedFolder(*folder.bookmarkData);
  });
  return found == folders_.end() ? std::nullopt : std::optional(*found);
}

std::string alreadyApprovedText(const ApprovedFolder& folder) {
  return "This folder is already approved as “" + folder.displayName + "” (" + folder.pathSummary + ").";
}

void LocalWorkspaceStore::removeFolder(std::string_view id) {
  std::lock_guard lock(lock_);
  // An unknown id removes nothing, yet the unchanged list is still saved and published.
  std::erase_if(folders_, [&](const ApprovedFolder& f) { return f.id == id; });
  changedLocked();
}

void LocalWorkspaceStore::setReadOnly(std::string_view id, bool readOnly) {
  std::lock_guard lock(lock_);
  const auto it = std::find_if(folders_.begin(), folders_.end(), [&](const ApprovedFolder& f) { return f.id == id; });
  // Unlike removal, an unknown id here saves and publishes nothing.
  if (it == folders_.end()) return;
  it->readOnly = readOnly;
  changedLocked();
}

std::optional<ApprovedFolder> LocalWorkspaceStore::resolveFolder(std::string_view scopeId) const {
  std::lock_guard lock(lock_);
  return resolveFolderLocked(scopeId);
}

std::optional<ApprovedFolder> LocalWorkspaceStore::resolveFolderLocked(std::string_view scopeId) const {
  // Ids match exactly, with case and without trimming; only when none matches is the text tried as
  // a display name.
  for (const ApprovedFolder& folder : folders_) {
    if (folder.id == scopeId) return folder;
  }
  const std::string wanted = text::lowercased(text::trimWhitespaceAndNewlines(scopeId));
  if (wanted.empty()) return std::nullopt;
  // Display names are lowercased but not trimmed. Two folders named "Notes" and "notes" both match
  // "NOTES", so neither is chosen.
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
  // resolveFolder holds the lock only for the lookup; opening the bookmark and resolving the path
  // run without it.
  const auto folder = resolveFolder(scopeId);
  if (!folder) throw LocalAccessError::unknownScope(std::string(scopeId));
  // The refusals come in this order: unknown scope, read-only folder for a write, missing
  // bookmark, then a bookmark that no longer opens.
  if (requireWrite && folder->readOnly) throw LocalAccessError::readOnlyFolder(folder->displayName);
  if (!folder->bookmarkData) throw LocalAccessError::bookmarkUnavailable(folder->displayName);
  auto opened = openBookmarkedFolder(*folder->bookmarkData);
  if (!opened) throw LocalAccessError::bookmarkUnavailable(folder->displayName);
  SafeTarget target = resolveSafeTarget(opened->root, relativePath, requireWrite);
  return FolderScope{std::move(opened->root), std::move(target.path), std::move(target.relative), std::move(opened->fd),
                     folder->readOnly};
}

LocalWorkspaceStore::SafeTarget LocalWorkspaceStore::resolveSafeTarget(const std::string& root,
                                                                       const std::optional<std::string>& relativePath,
                                                                       bool forWrite) {
  // No path, a blank one or "." all mean the folder's root, with an empty relative part.
  if (!relativePath) return {root, ""};
  const std::string& given = *relativePath;
  // Checked on the untrimmed text, so a NUL anywhere is refused.
  if (given.find('\0') != std::string::npos) throw LocalAccessError::invalidPath("Path contains null byte.");
  const std::string trimmed = text::trimWhitespaceAndNewlines(given);
  if (trimmed.empty() || trimmed == ".") return {root, ""};
  if (trimmed.starts_with('/') || trimmed.starts_with('~')) throw LocalAccessError::pathEscape(given);
  if (trimmed.find('\\') != std::string::npos) {
    throw LocalAccessError::invalidPath("Backslashes are not allowed in relative paths.");
  }
  // Pieces are joined one by one. A ".." anywhere counts as an escape, while empty and "." pieces
  // vanish, so root "/r" with "a//./b/" gives "/r/a/b".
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
  // This check sees the path as written; the one after symlink resolution catches an
  // innocent-looking name that leads to a sensitive file.
  if (LocalPIIGuard::isDeniedPath(trimmed)) throw LocalAccessError::deniedSensitiveFile(trimmed);
  // Nothing writes into a repository's own files (hooks, config): as good as
  // running code.
  if (forWrite && hasGitComponent(trimmed)) throw LocalAccessError::deniedSensitiveFile(trimmed);

  // A path that cannot be resolved, or that resolves outside the root, is reported as an escape
  // using the caller's original text.
  const auto resolved = resolveSymlinks(joined);
  if (!resolved) throw LocalAccessError::pathEscape(given);
  const auto relative = relativeToRoot(root, *resolved);
  if (!relative) throw LocalAccessError::pathEscape(given);
  // An empty relative part means the path resolved to the root itself, which leaves no component
  // to check.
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

// Returns no prompter while the cooldown after a decline runs, so callers act as after another
// decline without asking; it also returns none when no prompter was set.
std::shared_ptr<FolderApprovalPrompting> LocalWorkspaceStore::nextApprovalPrompter() {
  std::lock_guard lock(lock_);
  // A time in the future counts as recent too.
  if (lastPromptDeclinedAt_ && clock_.now() - *lastPromptDeclinedAt_ < kDeclineCooldown) return nullptr;
  return approvalPrompter_;
}

std::optional<ApprovedFolder> LocalWorkspaceStore::requestFolderApproval(
    const std::optional<std::string>& requestedName) {
  // The prompt runs without lock_, so it may wait on the user while other calls use the store.
  const auto prompter = nextApprovalPrompter();
  if (!prompter) return std::nullopt;
  std::optional<ApprovedFolder> approved;
  // Cancelled passes through without recording a decline, so a stopped turn does not start the
  // cooldown.
  try {
    approved = prompter->promptForFolder(requestedName);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception&) {
    // A prompt that failed approved nothing: a decline.
    logFailedApprovalPrompt("no folder is approved, as after a decline");
  }
  std::lock_guard lock(lock_);
  // An approval clears any earlier decline; no answer or a failed prompt restarts the cooldown
  // from now.
  if (approved) {
    lastPromptDeclinedAt_.reset();
  } else {
    lastPromptDeclinedAt_ = clock_.now();
  }
  return approved;
}

// Asks with the tool's wire name as the command. No prompter or a failed prompt means no, and any
// decision other than deny means yes.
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
    logFailedApprovalPrompt("the action is not taken");
    return false;
  }
}

}  // namespace bv
