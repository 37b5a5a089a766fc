#include "evidence/views/evidence_review_window.h"

#include "core/concurrency/main_thread.h"
#include "ui/app_style.h"

namespace bv {

GtkEvidenceReviewWindow::GtkEvidenceReviewWindow(LocalEvidenceCenter& center) : center_(center), outcomes_(center) {
  set_title(review_texts::kWindowTitle);
  // Room for the editor and a few entries of the list below it.
  set_default_size(640, 680);
  set_size_request(600, 480);
  set_position(Gtk::WIN_POS_CENTER);
  installAppStyle();
  nothingWaiting_.set_text(review_texts::kNothingWaiting);
  nothingWaiting_.set_line_wrap(true);
  nothingWaiting_.set_xalign(0.5);
  nothingWaiting_.set_vexpand(true);
  nothingWaiting_.set_no_show_all(true);
  addStyle(nothingWaiting_, "bv-secondary");
  root_.pack_start(nothingWaiting_, Gtk::PACK_EXPAND_WIDGET);
  // The list stays at the bottom, under whichever editor is shown.
  root_.pack_end(outcomes_, Gtk::PACK_SHRINK);
  add(root_);
  binding_.handle(signal_delete_event(), [this](GdkEventAny*) {
    hide();
    return true;
  });
  binding_.follow(center_.presented(), [this](const auto& item) { presentedChanged(item); });
}

GtkEvidenceReviewWindow::~GtkEvidenceReviewWindow() = default;

void GtkEvidenceReviewWindow::show() {
  assertOnMainThread();
  show_all();
  present();
}

void GtkEvidenceReviewWindow::close() {
  assertOnMainThread();
  hide();
}

void GtkEvidenceReviewWindow::presentedChanged(const std::optional<LocalEvidenceItem>& item) {
  // The same item again (after a failed submission): the editor keeps the edits.
  if (item && editor_ && editor_->model().itemId() == item->id) return;
  binding_.render([&] {
    if (editor_) root_.remove(*editor_);
    editor_.reset();
    nothingWaiting_.set_visible(!item);
    if (!item) return;
    editor_ = std::make_unique<EvidenceEditorView>(center_, *item);
    root_.pack_start(*editor_, Gtk::PACK_EXPAND_WIDGET);
    set_default(editor_->confirmButton());
    editor_->show_all();
  });
}

}  // namespace bv
