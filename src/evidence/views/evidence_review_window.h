#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "evidence/local_evidence_center.h"
#include "evidence/views/evidence_editor_view.h"
#include "evidence/views/file_outcomes_view.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// How this desktop shows the review window when the user didn't ask for it
// here.
struct UnaskedShowing {
  // Shows `window` without taking the focus, now or once the user is done
  // with a panel of the app; what it returns stops a showing still waiting.
  std::function<std::function<void()>(GtkWindow* window)> quietly;
  // Shows `window` for a file handed in elsewhere without the keyboard,
  // or leaves it unmapped.
  std::function<void(GtkWindow* window)> forWorkElsewhere;
  // The desktop gives every window the keyboard as it maps.
  bool focusesWhatMaps = false;
};

// The review window: the presented item in an editor where the user
// corrects the rows, sees where the data goes, picks the weekly review and
// confirms or discards; below it, what became of each file and capture
// handed in. Closing it only hides it. Decides nothing itself: the editor
// model and the center do. Main thread.
class GtkEvidenceReviewWindow final : public Gtk::Window, public EvidenceReviewWindow {
 public:
  // Without `unasked`, such a showing only maps the window unfocused.
  explicit GtkEvidenceReviewWindow(LocalEvidenceCenter& center, UnaskedShowing unasked = {});
  ~GtkEvidenceReviewWindow() override;

  void show() override;
  void showWithoutFocus() override;
  void showForWorkElsewhere() override;
  void close() override;
  bool isActive() const override { return get_visible() && is_active(); }

  // For tests: the editor shown now, and its buttons.
  EvidenceEditorModel* editor() { return editor_ ? &editor_->model() : nullptr; }
  Gtk::Button* confirmButton() { return editor_ ? &editor_->confirmButton() : nullptr; }
  Gtk::Button* discardButton() { return editor_ ? &editor_->discardButton() : nullptr; }
  FileOutcomesView& outcomes() { return outcomes_; }
  bool showsNothingWaiting() const { return nothingWaiting_.get_visible(); }
  const NoticeLabel& keptNotice() const { return keptNotice_; }

 private:
  void presentedChanged(const std::optional<LocalEvidenceItem>& item);

  void stopQuietShowing();
  // Maps it with a user time of 0.
  void mapWithoutFocus();

  LocalEvidenceCenter& center_;
  UnaskedShowing unasked_;
  // Stops a quiet showing that still waits.
  std::function<void()> stopQuiet_;
  Gtk::Box root_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label nothingWaiting_;
  // What the list kept on disk could not read, and where it is kept.
  NoticeLabel keptNotice_;
  std::unique_ptr<EvidenceEditorView> editor_;
  FileOutcomesView outcomes_;
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

}  // namespace bv
