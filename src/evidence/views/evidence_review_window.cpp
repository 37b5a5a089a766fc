#include "evidence/views/evidence_review_window.h"

#include <utility>

#include "core/concurrency/main_thread.h"
#include "ui/app_style.h"
#include "ui/typing_out.h"

namespace bv {

GtkEvidenceReviewWindow::GtkEvidenceReviewWindow(LocalEvidenceCenter& center, UnaskedShowing unasked)
    : center_(center), unasked_(std::move(unasked)), outcomes_(center) {
  set_title(review_texts::kWindowTitle);
  // Room for the editor and a few entries of the list below it.
  set_default_size(640, 680);
  set_size_request(600, 480);
  set_position(Gtk::WIN_POS_CENTER);
  installAppStyle();
  nothingWaiting_.set_line_wrap(true);
  nothingWaiting_.set_xalign(0.5);
  nothingWaiting_.set_vexpand(true);
  nothingWaiting_.set_no_show_all(true);
  addStyle(nothingWaiting_, "bv-secondary");
  root_.pack_start(nothingWaiting_, Gtk::PACK_EXPAND_WIDGET);
  // The list stays at the bottom, under whichever editor is shown, and
  // what the kept file could not read above it.
  root_.pack_end(outcomes_, Gtk::PACK_SHRINK);
  keptNotice_.set_margin_start(12);
  keptNotice_.set_margin_end(12);
  root_.pack_end(keptNotice_, Gtk::PACK_SHRINK);
  add(root_);
  binding_.handle(signal_delete_event(), [this](GdkEventAny*) {
    hide();
    return true;
  });
  // The user came back to the review: what failed to load is asked for again.
  binding_.handle(property_is_active().signal_changed(), [this] {
    if (is_active()) center_.cameForward();
  });
  binding_.follow(center_.presented(), [this](const auto& item) { presentedChanged(item); });
  binding_.follow(center_.keptNotice(), [this](const auto& text) { keptNotice_.setNotice(text, NoticeKind::warning); });
  // Files that wait but can't be shown yet are never "nothing waiting".
  binding_.follow(center_.waitingNotShown(), [this](const std::optional<std::string>& text) {
    nothingWaiting_.set_text(text.value_or(review_texts::kNothingWaiting));
  });
}

GtkEvidenceReviewWindow::~GtkEvidenceReviewWindow() { stopQuietShowing(); }

void GtkEvidenceReviewWindow::stopQuietShowing() {
  if (auto stop = std::exchange(stopQuiet_, {})) stop();
}

void GtkEvidenceReviewWindow::show() {
  assertOnMainThread();
  stopQuietShowing();
  // The user asked for it here: it takes the keyboard as any window they
  // open does, also when it waited guarded for a file handed in elsewhere.
  letTypingIn(gobj());
  show_all();
  present();
}

void GtkEvidenceReviewWindow::showWithoutFocus() {
  assertOnMainThread();
  if (get_visible()) return;
  stopQuietShowing();
  // Also where the compositor gives it the keyboard all the same.
  keepTypingOut(gobj(), unasked_.focusesWhatMaps ? KeyboardOnShowing::given : KeyboardOnShowing::notGiven);
  root_.show_all();
  if (unasked_.quietly) {
    stopQuiet_ = unasked_.quietly(gobj());
    return;
  }
  mapWithoutFocus();
}

void GtkEvidenceReviewWindow::showForWorkElsewhere() {
  assertOnMainThread();
  if (isActive()) return;
  const bool wasShown = get_visible();
  // A quiet showing still waiting would map it later all the same.
  stopQuietShowing();
  keepTypingOut(gobj(), unasked_.focusesWhatMaps && !wasShown ? KeyboardOnShowing::given : KeyboardOnShowing::notGiven);
  root_.show_all();
  if (unasked_.forWorkElsewhere) {
    unasked_.forWorkElsewhere(gobj());
  } else if (!wasShown) {
    mapWithoutFocus();
  }
}

void GtkEvidenceReviewWindow::mapWithoutFocus() {
  set_focus_on_map(false);
  Gtk::Window::show();
  set_focus_on_map(true);
}

void GtkEvidenceReviewWindow::close() {
  assertOnMainThread();
  stopQuietShowing();
  hide();
}

void GtkEvidenceReviewWindow::presentedChanged(const std::optional<LocalEvidenceItem>& item) {
  // The same item again (after a failed submission): the editor keeps the edits.
  if (item && editor_ && editor_->model().itemId() == item->id) return;
  binding_.render([&] {
    const bool replaces = editor_ != nullptr;
    if (editor_) root_.remove(*editor_);
    editor_.reset();
    nothingWaiting_.set_visible(!item);
    if (!item) return;
    editor_ = std::make_unique<EvidenceEditorView>(center_, *item, replaces);
    root_.pack_start(*editor_, Gtk::PACK_EXPAND_WIDGET);
    set_default(editor_->confirmButton());
    editor_->show_all();
  });
}

}  // namespace bv
