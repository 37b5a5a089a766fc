/*
 * Drives the approved-folders section. It mirrors the store's folder list into rows, checks off
 * the main thread whether each bookmarked folder still opens, and runs an approval as approve,
 * then askToConfirm, then confirm or decline, with approvalEnded closing every path that reaches
 * the store or fails. content_ is the one state they share, and each change to it goes through
 * changed(), which publishes a copy on the main queue. Background results are handed a weak
 * reference to the model.
 */
#include "app/settings/folders/local_folders_section_model.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "app/model/prompts/approval_prompt_text.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/main_thread.h"
#include "core/log/log.h"
#include "localtools/folder_bookmark.h"
#include "localtools/local_access_error.h"

namespace bv {

namespace {

// The folder the chooser handed over as it will be recorded, or the reason
// it cannot be: a path that is no folder names itself, since the chooser is
// gone when the user reads why, and a folder approved before names its row.
std::string folderToConfirm(const LocalWorkspaceStore& store, const std::string& chosen) {
  // A relative path is refused before the disk is touched.
  const std::filesystem::path path(chosen);
  if (!path.is_absolute()) throw LocalAccessError::invalidPath("Only local file URLs can be approved.");
  std::error_code unreadable;
  // The error_code overload does not throw: a path that can't be read counts as not a directory.
  if (!std::filesystem::is_directory(path, unreadable)) {
    throw LocalAccessError::invalidPath("Selected path is not an existing directory. Chosen: " + chosen);
  }
  // A folder already approved is refused with the text that names its existing row.
  if (const auto approved = store.approvedFolderAt(path))
    throw LocalAccessError::invalidPath(alreadyApprovedText(*approved));
  // The path is normalized and trailing slashes dropped, so "/home/u/proj/" is recorded as
  // "/home/u/proj"; the size check keeps "/" as it is.
  std::string out = path.lexically_normal().string();
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}

// What the user reads of a refused folder: the folder errors in the app's
// own words, anything else as it stands.
std::string refusalText(const std::exception_ptr& failure, std::string described) {
  try {
    // Rethrowing is how the failure's type is told apart.
    std::rethrow_exception(failure);
  } catch (const LocalAccessError& refused) {
    return userDescription(refused);
  } catch (const Cancelled&) {
    // A cancellation is passed on rather than turned into text for the user.
    throw;
  } catch (...) {
    // Logged where the approval failed; only its words are chosen here.
    return described;
  }
}

}  // namespace

std::shared_ptr<LocalFoldersSectionModel> LocalFoldersSectionModel::create(std::shared_ptr<LocalWorkspaceStore> store,
                                                                           MainQueue& queue,
                                                                           BackgroundWork& background) {
  assertOnMainThread();
  // The constructor is private, hence new rather than make_shared; start() must follow
  // construction because weak_from_this is empty until a shared_ptr owns the model.
  std::shared_ptr<LocalFoldersSectionModel> model(new LocalFoldersSectionModel(std::move(store), queue, background));
  model->start();
  return model;
}

LocalFoldersSectionModel::LocalFoldersSectionModel(std::shared_ptr<LocalWorkspaceStore> store, MainQueue& queue,
                                                   BackgroundWork& background)
    : store_(std::move(store)), queue_(queue), background_(background), contentChanges_(queue, {}) {
  // The rows are filled from the store's current list, so content() is complete before any change
  // arrives.
  show(store_->folders());
}

void LocalFoldersSectionModel::start() {
  // The weak reference keeps the store's callback from holding the model alive or reaching it once
  // destroyed.
  foldersSubscription_ = store_->observeFolders([weak = weak_from_this()](const std::vector<ApprovedFolder>& folders) {
    if (auto self = weak.lock()) self->show(folders);
  });
}

void LocalFoldersSectionModel::show(const std::vector<ApprovedFolder>& folders) {
  // Rows are rebuilt whole, so every missing flag is false until the disk check below reports.
  content_.rows.clear();
  for (const ApprovedFolder& folder : folders) {
    content_.rows.push_back(LocalFolderRow{
        .id = folder.id,
        .name = visiblePromptText(folder.displayName),
        .readOnlyBadge = folder.readOnly,
        .detail = visiblePromptText(folder.pathSummary),
        .accessButton = std::string(folder.readOnly ? kReadOnly : kReadWrite),
    });
  }
  // emptyText is set exactly when the list is empty.
  content_.emptyText = folders.empty() ? std::optional<std::string>(kEmptyText) : std::nullopt;
  changed();
  checkOnDisk(folders);
}

void LocalFoldersSectionModel::checkOnDisk(const std::vector<ApprovedFolder>& folders) {
  if (folders.empty()) {
    // With no folders, a pending check is dropped so its late result can't mark rows.
    diskChecks_.drop();
    return;
  }
  // Through diskChecks_, a newer check supersedes an older one still running.
  runThenDeliver(
      offMain(), diskChecks_, weak_from_this(), "checking the approved folders on disk",
      [folders](std::stop_token stop) {
        std::vector<std::string> missing;
        for (const ApprovedFolder& folder : folders) {
          throwIfCancelled(stop);
          // A folder without a bookmark is an old record: nothing to compare.
          if (folder.bookmarkData && !openBookmarkedFolder(*folder.bookmarkData)) missing.push_back(folder.id);
        }
        return missing;
      },
      [](LocalFoldersSectionModel& self, const Outcome<std::vector<std::string>>& outcome) {
        // A failed check leaves the rows as shown, none marked missing.
        if (outcome.ok()) self.markMissing(outcome.value());
      });
}

void LocalFoldersSectionModel::markMissing(const std::vector<std::string>& missing) {
  // Nothing to publish: show() already left every row unmarked.
  if (missing.empty()) return;
  for (LocalFolderRow& row : content_.rows) {
    // Each row is set either way, so a folder back on disk loses its mark.
    row.missing = std::find(missing.begin(), missing.end(), row.id) != missing.end();
  }
  changed();
}

void LocalFoldersSectionModel::beginApproval() {
  assertOnMainThread();
  // Nothing is published when there is no error to clear.
  if (!content_.errorText) return;
  content_.errorText.reset();
  changed();
}

void LocalFoldersSectionModel::approve(std::string path) {
  assertOnMainThread();
  // addEnabled is the lock: while a folder is checked, confirmed or recorded, a second approve is
  // ignored.
  if (!content_.addEnabled) return;
  content_.errorText.reset();
  content_.addEnabled = false;
  changed();
  // A slow mount must not freeze the window; the store checks again when it
  // records the folder.
  runThenDeliver(
      offMain(), weak_from_this(), "checking a chosen folder",
      [store = store_, path = std::move(path)](std::stop_token) { return folderToConfirm(*store, path); },
      [](LocalFoldersSectionModel& self, const Outcome<std::string>& outcome) {
        if (!outcome.ok()) {
          log::warning(log::domain::settings, "a chosen folder cannot be approved; the settings show why");
          // The failure's own type picks the words; outcome.error() is the fallback for any other
          // failure.
          self.approvalEnded(refusalText(outcome.failure(), outcome.error()));
          return;
        }
        self.askToConfirm(outcome.value());
      },
      FailureLog::byOwner);
}

void LocalFoldersSectionModel::askToConfirm(std::string path) {
  content_.confirmation = FolderConfirmation{
      .title = std::string(kConfirmTitle),
      .path = visiblePromptText(path),
      .access = std::string(kConfirmAccess),
  };
  // chosen_ keeps the path as it will be recorded; only the shown copy is escaped.
  chosen_ = std::move(path);
  changed();
}

void LocalFoldersSectionModel::decline() {
  assertOnMainThread();
  // Without a confirmation on screen there is nothing to decline.
  if (!content_.confirmation) return;
  content_.confirmation.reset();
  chosen_.clear();
  content_.addEnabled = true;
  changed();
}

void LocalFoldersSectionModel::confirm() {
  assertOnMainThread();
  if (!content_.confirmation) return;
  // The confirmation goes at once, but addEnabled stays off until approvalEnded.
  content_.confirmation.reset();
  changed();
  // The failure's text shows in the section; the log line leaves it out.
  runThenDeliver(
      offMain(), weak_from_this(), "approving a folder",
      [store = store_, path = std::exchange(chosen_, {})](std::stop_token stop) {
        // Recorded read & write, as the confirmation text tells the user.
        store->addFolder(path, std::nullopt, false);
        throwIfCancelled(stop);
      },
      [](LocalFoldersSectionModel& self, const Outcome<void>& outcome) {
        if (!outcome.ok()) log::warning(log::domain::settings, "a folder could not be approved; the settings show why");
        self.approvalEnded(outcome.ok() ? std::nullopt
                                        : std::optional(refusalText(outcome.failure(), outcome.error())));
      },
      FailureLog::byOwner);
}

void LocalFoldersSectionModel::approvalEnded(std::optional<std::string> error) {
  content_.confirmation.reset();
  chosen_.clear();
  content_.addEnabled = true;
  // The error shows after kErrorPrefix, escaped like every other text from the file system.
  if (error) content_.errorText = std::string(kErrorPrefix) + visiblePromptText(*error);
  changed();
}

void LocalFoldersSectionModel::toggleReadOnly(const std::string& id) {
  assertOnMainThread();
  // The store's own list: the published one may not show a change just made.
  for (const ApprovedFolder& folder : store_->folders()) {
    if (folder.id == id) {
      store_->setReadOnly(id, !folder.readOnly);
      return;
    }
  }
}

void LocalFoldersSectionModel::remove(const std::string& id) { store_->removeFolder(id); }

OffMainThread LocalFoldersSectionModel::offMain() const { return {background_, queue_, log::domain::settings}; }

void LocalFoldersSectionModel::changed() {
  assertOnMainThread();
  // Each call publishes the whole content, even when one field changed.
  contentChanges_.set(content_);
}

}  // namespace bv
