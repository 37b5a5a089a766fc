#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "evidence/evidence_review_model.h"
#include "evidence/local_evidence_center.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// The review window's editor of one presented item: its rows, where the
// data goes, the weekly review it goes to, and confirm or discard. Follows
// the center's targets, submission and notice. A new item gets a new one.
// Main thread.
class EvidenceEditorView final : public Gtk::Box {
 public:
  // How long the buttons of an editor that took another's place take no click.
  static constexpr unsigned kHeldMilliseconds = 1000;

  // `held`: it takes the place of another item's editor, so its buttons
  // wait a moment before they take a click.
  EvidenceEditorView(LocalEvidenceCenter& center, const LocalEvidenceItem& item, bool held = false);
  ~EvidenceEditorView() override;
  EvidenceEditorView(const EvidenceEditorView&) = delete;
  EvidenceEditorView& operator=(const EvidenceEditorView&) = delete;

  EvidenceEditorModel& model() { return model_; }
  Gtk::Button& confirmButton() { return confirm_; }
  Gtk::Button& discardButton() { return discard_; }

 private:
  Gtk::Widget& buildHeadline(const LocalEvidenceItem& item);
  Gtk::Widget& buildSource(const LocalEvidenceItem& item);
  Gtk::Widget& buildRows();
  void buildRow(Gtk::Grid& grid, std::size_t index);
  Gtk::Widget& buildDestinations();
  Gtk::Widget& buildTargets();
  Gtk::Widget& buildNotice();
  Gtk::Widget& buildButtons();
  // Draws the targets and the submission's state; the handlers stay
  // blocked meanwhile.
  void render();
  void renderTargets();

  LocalEvidenceCenter& center_;
  EvidenceEditorModel model_;
  Gtk::Box targets_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label pickerTitle_;
  Gtk::ComboBoxText picker_;
  Gtk::Label noTargets_;
  // The ids the picker lists, in its order.
  std::vector<std::string> shownTargetIds_;
  Gtk::Box noticeArea_{Gtk::ORIENTATION_VERTICAL, 0};
  NoticeLabel notice_;
  Gtk::Button discard_;
  Gtk::Button confirm_;
  // Each row's fields and line drawn anew from the model, after an answer
  // for the whole file.
  std::vector<std::function<void()>> redrawRows_;
  // The buttons take no click yet, until `release_` fires.
  bool held_ = false;
  sigc::connection release_;
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

}  // namespace bv
