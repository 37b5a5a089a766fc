#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "bridge/views/capture_confirm_sheet.h"
#include "core/concurrency/main_queue.h"
#include "numbers/user_decimal_mark.h"
#include "ui/view_binding.h"

namespace bv {

// Shows the capture center's presented capture in its sheet, over the window
// it belongs to, and closes the sheet when nothing is presented. The sheet is
// modal to that window only: it shares a window group with it alone, so the
// review window and every other window of the app keep taking clicks. Main
// thread.
class CaptureSheetPresenter {
 public:
  struct Hooks {
    // The window the sheet belongs to; null for none.
    std::function<Gtk::Window*()> parent = {};
    // Called with each new sheet before it shows (the application adopts it).
    std::function<void(Gtk::Window&)> adopt = {};
    // The convention the sheet shows numbers in: the user's.
    metric_number::DecimalMark decimal = userDecimalMark();
  };

  CaptureSheetPresenter(MainQueue& queue, CaptureCenter& center, Hooks hooks);
  ~CaptureSheetPresenter();
  CaptureSheetPresenter(const CaptureSheetPresenter&) = delete;
  CaptureSheetPresenter& operator=(const CaptureSheetPresenter&) = delete;

  // The sheet shown now; null when none.
  CaptureConfirmSheet* sheet() { return sheet_.get(); }

 private:
  void present(const std::optional<StagedCapture>& capture);
  void close();

  MainQueue& queue_;
  CaptureCenter& center_;
  Hooks hooks_;
  std::unique_ptr<CaptureConfirmSheet> sheet_;
  Glib::RefPtr<Gtk::WindowGroup> group_;
  Gtk::Window* grouped_ = nullptr;
  ViewBinding binding_;
};

}  // namespace bv
