#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/concurrency/background_work.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/concurrency/subscription.h"
#include "localtools/approved_folder.h"
#include "localtools/local_workspace_store.h"

namespace bv {

// One approved folder as the section lists it. Names and paths come from
// the file system: control and format characters show as visible escapes,
// so a name cannot hide a line or reorder what the user reads.
struct LocalFolderRow {
  std::string id = {};
  std::string name = {};
  bool readOnlyBadge = false;
  // Where the folder is (its path summary). The folder's id is the agent's
  // name for it, never shown.
  std::string detail = {};
  // "Read-only" or "Read & write": the switch shows the access it grants.
  std::string accessButton = {};
  // The folder is no longer where it was approved (removed, moved or
  // replaced): the agent cannot use it until it is approved again.
  bool missing = false;
  bool operator==(const LocalFolderRow&) const = default;
};

// A chosen folder the user confirms before it is approved: the whole path,
// and the access it gets.
struct FolderConfirmation {
  std::string title = {};
  // The full path, with visible escapes.
  std::string path = {};
  std::string access = {};
  bool operator==(const FolderConfirmation&) const = default;
};

struct LocalFoldersSectionContent {
  // Set exactly when no folder is approved.
  std::optional<std::string> emptyText = {};
  std::vector<LocalFolderRow> rows = {};
  // Off while a chosen folder is checked, confirmed or recorded.
  bool addEnabled = true;
  // Set while the user is asked to confirm a chosen folder.
  std::optional<FolderConfirmation> confirmation = {};
  std::optional<std::string> errorText = {};
  bool operator==(const LocalFoldersSectionContent&) const = default;
};

// The approved-folders section: the store's folders, and the approval of a
// new one. A folder is checked and recorded off the main thread (a slow or
// hung mount must not freeze the window), and so is whether each listed
// folder is still on disk; everything else is the store's and runs where it
// is called. Main thread.
class LocalFoldersSectionModel : public std::enable_shared_from_this<LocalFoldersSectionModel> {
 public:
  static constexpr std::string_view kHeader = "Approved Local Folders";
  static constexpr std::string_view kFooter =
      "Brivanta can only access files inside folders you explicitly approve. Sensitive files such as .env, keys, "
      "and credentials are always blocked. Read & write lets the agent create and edit files there; powerful "
      "commands still ask for your approval before they run.";
  static constexpr std::string_view kEmptyText = "No local folders approved yet.";
  static constexpr std::string_view kAddButton = "Add Folder…";
  static constexpr std::string_view kReadOnly = "Read-only";
  static constexpr std::string_view kReadWrite = "Read & write";
  static constexpr std::string_view kAccessTooltip = "Toggle read-only vs read & write access for this folder";
  static constexpr std::string_view kMissing = "Missing";
  static constexpr std::string_view kMissingTooltip =
      "This folder is no longer on disk where it was approved. Remove it, or approve it again where it is now.";
  static constexpr std::string_view kRemove = "Remove";
  static constexpr std::string_view kChooserButton = "Approve Folder";
  static constexpr std::string_view kChooserMessage = "Choose a local folder or repository Brivanta may work in.";
  static constexpr std::string_view kErrorPrefix = "Could not approve folder: ";
  static constexpr std::string_view kConfirmTitle = "Approve this folder?";
  static constexpr std::string_view kConfirmAccess =
      "Access: read & write. The agent can read, create and edit files in this folder. You can make it read-only "
      "in the list.";
  static constexpr std::string_view kConfirmButton = "Approve";
  static constexpr std::string_view kConfirmCancel = "Cancel";

  static std::shared_ptr<LocalFoldersSectionModel> create(std::shared_ptr<LocalWorkspaceStore> store, MainQueue& queue,
                                                          BackgroundWork& background);
  LocalFoldersSectionModel(const LocalFoldersSectionModel&) = delete;
  LocalFoldersSectionModel& operator=(const LocalFoldersSectionModel&) = delete;

  const LocalFoldersSectionContent& content() const { return content_; }
  // The content after each change, delivered on the main queue.
  Observable<LocalFoldersSectionContent>& contentChanges() { return contentChanges_; }

  // The chooser opens: the last error goes, also when the user cancels.
  void beginApproval();
  // The chooser handed over this path: once it is checked to be a folder,
  // the user is asked to confirm it (or told why it cannot be approved).
  void approve(std::string path);
  // The user confirmed the chosen folder: it is recorded, read & write.
  void confirm();
  // The user declined it: nothing is recorded.
  void decline();
  void toggleReadOnly(const std::string& id);
  void remove(const std::string& id);

 private:
  LocalFoldersSectionModel(std::shared_ptr<LocalWorkspaceStore> store, MainQueue& queue, BackgroundWork& background);
  void start();
  void show(const std::vector<ApprovedFolder>& folders);
  void askToConfirm(std::string path);
  void approvalEnded(std::optional<std::string> error);
  // Looks for the listed folders on disk; the latest look wins.
  void checkOnDisk(const std::vector<ApprovedFolder>& folders);
  void markMissing(const std::vector<std::string>& missing);
  OffMainThread offMain() const;
  void changed();

  const std::shared_ptr<LocalWorkspaceStore> store_;
  MainQueue& queue_;
  BackgroundWork& background_;
  LocalFoldersSectionContent content_;
  Observable<LocalFoldersSectionContent> contentChanges_;
  LatestOnly diskChecks_;
  // The folder the confirmation asks about, as it will be recorded.
  std::string chosen_;
  Subscription foldersSubscription_;
};

}  // namespace bv
