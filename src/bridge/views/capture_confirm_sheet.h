#pragma once

#include <gtkmm.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bridge/center/capture_confirm_sheet_model.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// The dialog in which the user confirms or discards one browser capture.
// Page texts are shown as plain text, never as markup. Closing it leaves the
// capture staged. Main thread.
class CaptureConfirmSheet final : public Gtk::Dialog {
 public:
  // Values are shown in the user's convention `mark`.
  CaptureConfirmSheet(MainQueue& queue, CaptureCenter& center, StagedCapture capture, metric_number::DecimalMark mark);

  CaptureConfirmSheetModel& model() { return model_; }
  const std::string& captureId() const { return model_.capture().id; }
  Gtk::Button& confirmButton() { return confirm_; }
  // The center's notice about this capture (hidden when there is none).
  const Gtk::Label& notice() const { return notice_; }

 private:
  Gtk::Widget& buildHeader();
  Gtk::Widget& buildPage();
  Gtk::Widget& buildMetrics();
  Gtk::Widget& buildDestinations();
  Gtk::Widget& buildTargets();
  Gtk::Widget& buildNothingLeft();
  Gtk::Widget& buildButtons();
  // Draws the model's content; the handlers stay blocked meanwhile.
  void render();
  void renderTargets();

  CaptureCenter& center_;
  CaptureConfirmSheetModel model_;

  Gtk::Box layout_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label headline_;
  Gtk::Label badge_;
  Gtk::Box page_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label pageTitle_;
  Gtk::Label pageLocation_;
  Gtk::ScrolledWindow metricsScroll_;
  Gtk::Grid metrics_;
  std::map<std::string, Gtk::CheckButton*> checks_;
  Gtk::Box destinations_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Box targetRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label targetTitle_;
  Gtk::ComboBoxText targetPicker_;
  Gtk::Label noTargets_;
  Gtk::Button refresh_{"Refresh"};
  std::vector<std::string> shownTargetIds_;
  NoticeLabel notice_;
  Gtk::Label nothingLeft_;
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button discard_{"Discard"};
  Gtk::Button confirm_;
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

}  // namespace bv
