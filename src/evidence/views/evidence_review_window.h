#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/concurrency/subscription.h"
#include "evidence/evidence_review_model.h"
#include "evidence/local_evidence_center.h"

namespace bv {

// The review window: the presented item in an editor where the user
// corrects the rows, sees where the data goes, picks the weekly review and
// confirms or discards. Closing it only hides it. Decides nothing itself:
// the editor model and the center do. Main thread.
class GtkEvidenceReviewWindow final : public Gtk::Window, public EvidenceReviewWindow {
 public:
  explicit GtkEvidenceReviewWindow(LocalEvidenceCenter& center);
  ~GtkEvidenceReviewWindow() override;

  void show() override;
  void close() override { hide(); }

  // For tests: the editor shown now, and its confirm button.
  EvidenceEditorModel* editor() { return editor_.get(); }
  Gtk::Button* confirmButton() { return confirm_; }
  Gtk::Button* discardButton() { return discard_; }

 private:
  void presentedChanged(const std::optional<LocalEvidenceItem>& item);
  void buildEditor(const LocalEvidenceItem& item);
  void refreshTargets();
  void refreshState();

  LocalEvidenceCenter& center_;
  Gtk::Box root_{Gtk::ORIENTATION_VERTICAL, 0};
  std::unique_ptr<EvidenceEditorModel> editor_;
  Gtk::Box* targetsBox_ = nullptr;
  Gtk::ComboBoxText* picker_ = nullptr;
  Gtk::Label* notice_ = nullptr;
  Gtk::Button* confirm_ = nullptr;
  Gtk::Button* discard_ = nullptr;
  bool settingPicker_ = false;
  std::vector<Subscription> subscriptions_;
};

}  // namespace bv
