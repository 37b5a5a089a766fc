/*
 * Keeps at most one confirmation sheet open, following the capture center's presented capture.
 * Each change goes through present, which closes the sheet when nothing is presented, keeps it for
 * the same capture id, and otherwise rebuilds it. The sheet and its parent share a fresh window
 * group that close dissolves, so the modal grab stays within that pair.
 */
#include "bridge/views/capture_sheet_presenter.h"

#include "core/concurrency/main_thread.h"

namespace bv {

CaptureSheetPresenter::CaptureSheetPresenter(MainQueue& queue, CaptureCenter& center, Hooks hooks)
    : queue_(queue), center_(center), hooks_(std::move(hooks)) {
  assertOnMainThread();
  binding_.follow(center_.presented(), [this](const std::optional<StagedCapture>& capture) { present(capture); });
}

CaptureSheetPresenter::~CaptureSheetPresenter() { close(); }

void CaptureSheetPresenter::close() {
  // The parent goes back to the application's common group.
  if (group_ && grouped_) group_->remove_window(*grouped_);
  grouped_ = nullptr;
  group_.reset();
  sheet_.reset();
}

void CaptureSheetPresenter::present(const std::optional<StagedCapture>& capture) {
  if (!capture) return close();
  // The same capture presented again keeps the open sheet and the user's selections in it.
  if (sheet_ && sheet_->captureId() == capture->id) return;
  // A newer capture takes the sheet's place with fresh selections.
  close();
  sheet_ = std::make_unique<CaptureConfirmSheet>(queue_, center_, *capture, hooks_.decimal);
  if (hooks_.adopt) hooks_.adopt(*sheet_);
  group_ = Gtk::WindowGroup::create();
  if (Gtk::Window* parent = hooks_.parent ? hooks_.parent() : nullptr) {
    sheet_->set_transient_for(*parent);
    group_->add_window(*parent);
    grouped_ = parent;
  }
  group_->add_window(*sheet_);
  sheet_->set_modal(true);
  sheet_->present();
}

}  // namespace bv
