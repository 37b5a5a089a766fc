#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"
#include "evidence/local_file_intake.h"
#include "quickcapture/quick_capture_controller.h"

namespace bv {

// The quick capture panel's content without a toolkit: the kind, the text,
// the short feedback line, the listed outbox entries and the actions. Made
// once with the panel; its state carries over between showings, and what
// it follows of the app keeps it current while it is open. Main thread.
class QuickCapturePanelModel {
 public:
  static constexpr std::size_t kListedRows = 5;
  static constexpr double kHideAfterSaveSeconds = 0.7;
  // A save that says more than that it was saved (a cut text, a failed
  // write) keeps the panel up at least this long, or until dismissed.
  static constexpr double kNoticeSeconds = 4;

  struct Actions {
    // Starts a screen capture.
    std::function<void()> beginScreenCapture;
    // Hands files to the evidence intake; `settled` says what became of them.
    std::function<void(const std::vector<std::filesystem::path>&, LocalFileIntake::Settled settled)> reviewFiles;
  };

  // What the panel follows of the app; both outlive it.
  struct Followed {
    // Why no screen capture can be taken now (the desktop, or this
    // computer not paired), as the screen capture publishes it; none when
    // one can.
    Observable<std::optional<std::string>>& captureBlocked;
    // The workspace its captures are saved for: the paired one, else the
    // one on screen; none before either is known.
    Observable<std::optional<std::string>>& workspace;
  };

  QuickCapturePanelModel(MainQueue& queue, QuickCaptureController& controller, Actions actions, Followed followed);
  ~QuickCapturePanelModel();

  QuickCaptureKind kind() const { return kind_; }
  void setKind(QuickCaptureKind kind) { kind_ = kind; }
  Observable<std::string>& text() { return text_; }
  Observable<std::optional<std::string>>& feedback() { return feedback_; }

  // The text has something besides white space and line breaks.
  bool canSave() const;
  // The text typed and not saved (trimmed); none when nothing is.
  std::optional<std::string> noteLeft() const;
  // While the text is longer than an entry keeps: where it will be cut.
  std::optional<std::string> cutNotice() const;
  bool canCaptureScreen() const { return !captureScreenUnavailableReason(); }
  // Why the capture button cannot be pressed, for its tooltip; none when it can.
  std::optional<std::string> captureScreenUnavailableReason() const { return followed_.captureBlocked.get(); }
  std::optional<std::string> workspaceSlug() const { return followed_.workspace.get(); }
  // What changes them, for the view to follow.
  Observable<std::optional<std::string>>& captureBlocked() { return followed_.captureBlocked; }
  Observable<std::optional<std::string>>& workspace() { return followed_.workspace; }
  // The global shortcut as the header names it; none while it is not held
  // (turned off, or taken by another application).
  std::optional<std::string> shortcutLabel() const;
  // The entries of the current workspace (and of none), all of them; the
  // panel shows the first five.
  std::vector<QuickCaptureEntry> listedEntries() const;
  // "LOCAL OUTBOX (7)".
  std::string outboxHeader() const;

  // "Save Locally" (false) and "Capture & Open" (true).
  void submit(bool openApp);
  void captureScreen();
  // True when at least one file was offered (the drop is taken): the files
  // go to the review, which comes forward with them, and the panel closes.
  // The feedback line says what became of them once each has an outcome, and
  // that the `webAddresses` dropped with them (links that are no local
  // file) can't be reviewed.
  bool handleFileDrop(const std::vector<std::filesystem::path>& files, std::size_t webAddresses = 0);
  // The panel came on screen.
  void appeared();
  void escape();
  void clearOutbox() { controller_.outbox().clear(); }
  void removeEntry(const std::string& id) { controller_.outbox().remove(id); }
  void openEntry(const QuickCaptureEntry& entry) { controller_.openInBrivanta(entry); }

 private:
  // Hides the panel after `seconds`, unless a later save or Escape comes first.
  void hideAfter(double seconds);

  MainQueue& queue_;
  QuickCaptureController& controller_;
  Actions actions_;
  Followed followed_;
  QuickCaptureKind kind_ = QuickCaptureKind::task;
  Observable<std::string> text_;
  Observable<std::optional<std::string>> feedback_;
  std::shared_ptr<MainQueueHandle> hideTimer_;
  // The latest drop: only its outcome is told.
  std::uint64_t drops_ = 0;
  // Held by the intake's answers weakly: the model may go first.
  std::shared_ptr<void> alive_ = std::make_shared<char>();
  bool hidePending_ = false;
  Subscription writeFailures_;
};

// What the panel says of a drop of `count` files once each has an outcome;
// `name` is the file's shown name when there is one.
std::string dropFeedback(std::size_t count, const std::string& name, const LocalFileIntake::Tally& tally);

// Why a dropped web address is not reviewed; `count` of them.
std::string webAddressRefusal(std::size_t count);

// The label of a kind in the picker and the list: "Task", "Note", "Ask".
std::string_view quickCaptureKindLabel(QuickCaptureKind kind);

}  // namespace bv
