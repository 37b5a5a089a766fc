#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"
#include "core/settings/defaults.h"
#include "localtools/approval_coordinator.h"
#include "localtools/approval_prompting.h"
#include "localtools/approved_folder.h"
#include "localtools/folder_scope.h"
#include "localtools/local_tool_name.h"

namespace bv {

// The folders the user approved for the local tools, persisted in the user
// defaults, with the folder, command and action approvals. One per process;
// every operation may be called from any thread.
class LocalWorkspaceStore {
 public:
  static constexpr std::string_view kDefaultsKey = "BvApprovedLocalFolders.v1";
  static constexpr std::chrono::seconds kDeclineCooldown{60};

  // Loads the list; an unreadable stored value gives an empty list and stays
  // stored until the next change replaces it. Changes are published on
  // `mainQueue`; `clock` times approvals and declined prompts.
  LocalWorkspaceStore(Defaults& defaults, MainQueue& mainQueue, Clock& clock);

  std::vector<ApprovedFolder> folders() const;
  // `observer` gets the list on the main queue: at once, then after every
  // change, in order.
  [[nodiscard]] Subscription observeFolders(std::function<void(const std::vector<ApprovedFolder>&)> observer);

  // Approves a folder (an absolute path) and saves the list. Throws
  // LocalAccessError (invalidPath, bookmarkUnavailable); invalidPath with
  // alreadyApprovedText() for a folder approved before under any path
  // (trailing slash, "." or "..", a symbolic link).
  ApprovedFolder addFolder(const std::filesystem::path& folder, const std::optional<std::string>& displayName,
                           bool readOnly);
  // The approved folder that is this folder on disk (the same device and
  // inode), if any. Looks at the folder on disk only.
  std::optional<ApprovedFolder> approvedFolderAt(const std::filesystem::path& folder) const;
  void removeFolder(std::string_view id);
  void setReadOnly(std::string_view id, bool readOnly);

  // The folder a scope names: by exact id, else by its display name without
  // letter case when exactly one folder has it.
  std::optional<ApprovedFolder> resolveFolder(std::string_view scopeId) const;

  // Opens the folder a scope names and resolves the target, then runs the
  // body with them. Throws LocalAccessError before the body runs; passes on
  // whatever the body throws. `requireWrite` refuses read-only folders and
  // paths inside ".git".
  template <class Body>
  auto withScopedAccess(std::string_view scopeId, const std::optional<std::string>& relativePath, bool requireWrite,
                        Body&& body) {
    const FolderScope scope = openScope(scopeId, relativePath, requireWrite);
    return std::forward<Body>(body)(scope);
  }

  struct SafeTarget {
    std::string path;      // absolute, symbolic links resolved
    std::string relative;  // relative to the root, "" for the root itself
    bool operator==(const SafeTarget&) const = default;
  };
  // Where a relative path inside the (resolved) root leads. Throws
  // LocalAccessError: invalidPath, pathEscape or deniedSensitiveFile.
  static SafeTarget resolveSafeTarget(const std::string& root, const std::optional<std::string>& relativePath,
                                      bool forWrite);

  // Approvals. The prompters are installed once by the app.
  void setApprovalPrompter(std::shared_ptr<FolderApprovalPrompting> prompter);
  void setCommandApprovalPrompter(std::shared_ptr<CommandApprovalPrompting> prompter);
  std::shared_ptr<CommandApprovalPrompting> commandApprovalPrompter() const;
  CommandApprovalCoordinator& commandApprovals() { return commandApprovals_; }

  // Shows the folder prompt and returns the folder approved. None when the
  // user declines, a prompt was declined less than a minute ago, or no
  // prompter is installed.
  std::optional<ApprovedFolder> requestFolderApproval(const std::optional<std::string>& requestedName);
  // True when the user allowed this one action; asked every time.
  bool requestActionApproval(LocalToolName tool, const MacActionApproval& approval);

 private:
  FolderScope openScope(std::string_view scopeId, const std::optional<std::string>& relativePath,
                        bool requireWrite) const;
  std::optional<ApprovedFolder> resolveFolderLocked(std::string_view scopeId) const;
  std::optional<ApprovedFolder> withBookmarkLocked(std::string_view bookmark) const;
  // Saves and publishes the list; called with `lock_` held.
  void changedLocked();
  std::shared_ptr<FolderApprovalPrompting> nextApprovalPrompter();

  Defaults& defaults_;
  Clock& clock_;
  mutable std::mutex lock_;
  std::vector<ApprovedFolder> folders_;
  Observable<std::vector<ApprovedFolder>> published_;
  std::shared_ptr<FolderApprovalPrompting> approvalPrompter_;
  std::shared_ptr<CommandApprovalPrompting> commandApprovalPrompter_;
  std::optional<Date> lastPromptDeclinedAt_;
  CommandApprovalCoordinator commandApprovals_;
};

// Why a folder is not approved again: the name and the path it has in the
// list.
std::string alreadyApprovedText(const ApprovedFolder& folder);

// The path with the home folder written as "~".
std::string abbreviatingWithTilde(const std::string& path, const std::string& home);

}  // namespace bv
