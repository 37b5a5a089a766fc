/*
 * Holds the quick capture panel's state and actions without a toolkit. Typed text and the feedback
 * line are observables, and saving goes through entryText and then the controller's outbox. A
 * timer on the main queue hides the panel after a save, and an outbox write failure seen while
 * that hide is pending stretches it to the notice delay. File drops go to the reviewFiles action,
 * and its later answer is shown only when the model is still alive and the drop is the latest.
 * Free functions build the feedback texts for drops and for web addresses.
 */
#include "quickcapture/quick_capture_panel_model.h"

#include "core/concurrency/main_thread.h"
#include "core/text/trim.h"
#include "evidence/local_file_intake.h"

namespace bv {

// A kind missing from the table gets an empty label.
std::string_view quickCaptureKindLabel(QuickCaptureKind kind) {
  static constexpr std::pair<QuickCaptureKind, std::string_view> kLabels[] = {
      {QuickCaptureKind::task, "Task"}, {QuickCaptureKind::note, "Note"}, {QuickCaptureKind::question, "Ask"}};
  for (const auto& [k, label] : kLabels) {
    if (k == kind) return label;
  }
  return "";
}

QuickCapturePanelModel::QuickCapturePanelModel(MainQueue& queue, QuickCaptureController& controller, Actions actions,
                                               Followed followed)
    : queue_(queue),
      controller_(controller),
      actions_(std::move(actions)),
      followed_(followed),
      text_(queue, ""),
      feedback_(queue, std::nullopt) {
  // A write that fails while the panel is about to hide keeps it up to be read.
  writeFailures_ = controller_.outbox().writeFailure().subscribe([this](const std::optional<std::string>& failure) {
    // Restarting the timer with kNoticeSeconds replaces the short delay after a save. With no hide
    // pending, a failure changes nothing here.
    if (failure && hidePending_) hideAfter(kNoticeSeconds);
  });
}

QuickCapturePanelModel::~QuickCapturePanelModel() {
  // The subscription and the timer both capture this, so they are cancelled before the model goes.
  writeFailures_.cancel();
  if (hideTimer_) hideTimer_->cancel();
}

std::optional<std::string> QuickCapturePanelModel::shortcutLabel() const {
  // The label is shown only while the hot key is active, whatever the status carries.
  if (!controller_.hotKeyActive().get()) return std::nullopt;
  return controller_.hotKeyStatus().get().label;
}

void QuickCapturePanelModel::hideAfter(double seconds) {
  // Each call cancels the earlier timer, so only the latest hide runs. hidePending_ tells the
  // failure subscription that one is waiting.
  if (hideTimer_) hideTimer_->cancel();
  hidePending_ = true;
  hideTimer_ = queue_.postAfter(seconds, [this] {
    hidePending_ = false;
    controller_.hide();
  });
}

void QuickCapturePanelModel::escape() {
  if (hideTimer_) hideTimer_->cancel();
  hidePending_ = false;
  controller_.hide();
}

bool QuickCapturePanelModel::canSave() const { return noteLeft().has_value(); }

std::optional<std::string> QuickCapturePanelModel::noteLeft() const {
  // Only trims; the bounding that entryText does is not applied here.
  std::string typed = text::trimWhitespaceAndNewlines(text_.get());
  if (typed.empty()) return std::nullopt;
  return typed;
}

std::vector<QuickCaptureEntry> QuickCapturePanelModel::listedEntries() const {
  return controller_.outbox().entriesForWorkspace(workspaceSlug());
}

std::optional<std::string> QuickCapturePanelModel::cutNotice() const {
  const std::string& typed = text_.get();
  // Never more characters than bytes: a short text needs no count.
  if (typed.size() <= QuickCaptureOutbox::kMaxTextCharacters) return std::nullopt;
  // Only a text over 4000 bytes pays for entryText's character work. For example, 4001 letters
  // give cut and a notice, while about a thousand four-byte characters stay under the limit and
  // give none.
  const auto kept = QuickCaptureOutbox::entryText(typed);
  if (!kept || !kept->cut) return std::nullopt;
  const std::string limit = std::to_string(QuickCaptureOutbox::kMaxTextCharacters);
  return "This is longer than " + limit + " characters: only its first " + limit + " are kept.";
}

std::string QuickCapturePanelModel::outboxHeader() const {
  return "LOCAL OUTBOX (" + std::to_string(listedEntries().size()) + ")";
}

void QuickCapturePanelModel::submit(bool openApp) {
  assertOnMainThread();
  // The text is prepared here rather than in add, so cut is known for the feedback. An all-blank
  // text does nothing and leaves the field as typed.
  auto typed = QuickCaptureOutbox::entryText(text_.get());
  if (!typed) return;
  const bool cut = typed->cut;
  const auto entry = controller_.outbox().add(kind_, std::move(*typed), workspaceSlug());
  text_.set("");
  if (openApp) {
    // Opening returns before any feedback or hide timer is set.
    controller_.openInBrivanta(entry);
    return;
  }
  // The outbox keeps a bounded text; a longer paste must not lose its end unseen.
  feedback_.set(cut ? "Saved to local outbox, cut to its first " +
                          std::to_string(QuickCaptureOutbox::kMaxTextCharacters) + " characters."
                    : std::string("Saved to local outbox."));
  // For example, a cut save stays up 4 s before hiding, and a plain one 0.7 s.
  hideAfter(cut ? kNoticeSeconds : kHideAfterSaveSeconds);
}

void QuickCapturePanelModel::captureScreen() {
  assertOnMainThread();
  // Refuses while captureBlocked holds a reason. The panel is dismissed before the capture action
  // starts.
  if (!canCaptureScreen()) return;
  controller_.dismiss();
  if (actions_.beginScreenCapture) actions_.beginScreenCapture();
}

std::string dropFeedback(std::size_t count, const std::string& name, const LocalFileIntake::Tally& tally) {
  const std::string quoted = "\xE2\x80\x9C" + name + "\xE2\x80\x9D";
  // With one file, anything neither queued nor already waiting is reported as not reviewed.
  if (count == 1) {
    if (tally.queued == 1) return "Queued " + quoted + " for review.";
    if (tally.alreadyWaiting == 1) return quoted + " is already waiting for review.";
    return "Couldn\xE2\x80\x99t review " + quoted + " \xE2\x80\x94 the review window says why.";
  }
  const std::string files = std::to_string(count) + " files";
  // For example, count 3 with queued 1 and alreadyWaiting 2 gives "Queued 1 of 3 files for review;
  // 2 were already waiting."
  std::string out = tally.queued == count ? "Queued " + files + " for review"
                    : tally.queued == 0   ? "Queued none of the " + files + " for review"
                                          : "Queued " + std::to_string(tally.queued) + " of " + files + " for review";
  std::vector<std::string> rest;
  if (tally.alreadyWaiting > 0) {
    rest.push_back(std::to_string(tally.alreadyWaiting) +
                   (tally.alreadyWaiting == 1 ? " was already waiting" : " were already waiting"));
  }
  if (tally.refused > 0) rest.push_back(std::to_string(tally.refused) + " couldn\xE2\x80\x99t be reviewed");
  for (std::size_t i = 0; i < rest.size(); ++i) out += (i == 0 ? "; " : ", ") + rest[i];
  return out + ".";
}

std::string webAddressRefusal(std::size_t count) {
  // Only a count of 1 reads as singular; any other count, 0 included, is written as a number.
  return std::string(count == 1 ? "A web address" : std::to_string(count) + " web addresses") +
         " can\xE2\x80\x99t be reviewed: only files on this computer can. Save the page as a PDF, then drop that file.";
}

bool QuickCapturePanelModel::handleFileDrop(const std::vector<std::filesystem::path>& files, std::size_t webAddresses) {
  assertOnMainThread();
  if (files.empty()) {
    // With only web addresses nothing is taken, so the panel stays open with the refusal shown.
    if (webAddresses > 0) feedback_.set(webAddressRefusal(webAddresses));
    return false;
  }
  // A name is kept only for a single file; several files are counted instead.
  const std::string name = files.size() == 1 ? displayFileName(files.front()) : std::string();
  feedback_.set(files.size() == 1 ? "Reading " + name + "\xE2\x80\xA6"
                                  : "Reading " + std::to_string(files.size()) + " files\xE2\x80\xA6");
  // Each drop gets a new number. An answer for an older drop fails the drops_ check below, so it
  // cannot overwrite a later drop's line.
  const std::uint64_t drop = ++drops_;
  if (actions_.reviewFiles) {
    actions_.reviewFiles(files, [this, alive = std::weak_ptr(alive_), drop, count = files.size(), name,
                                 webAddresses](const LocalFileIntake::Tally& tally) {
      // The model goes on the main thread too: not expired here, it lives throughout.
      if (alive.expired() || drops_ != drop) return;
      std::string said = dropFeedback(count, name, tally);
      if (webAddresses > 0) said += " " + webAddressRefusal(webAddresses);
      feedback_.set(std::move(said));
    });
  }
  // The review comes forward with the files handed in, and lists what
  // becomes of each: the panel would only stand in front of it.
  controller_.dismiss();
  return true;
}

void QuickCapturePanelModel::appeared() {
  // Shown again: a hide still pending from the last save must not close it.
  if (hideTimer_) hideTimer_->cancel();
  hidePending_ = false;
  // Clears the last save's message, so each showing starts with an empty feedback line.
  feedback_.set(std::nullopt);
}

}  // namespace bv
