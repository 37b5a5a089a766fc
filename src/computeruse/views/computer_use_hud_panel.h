#pragma once

#include <gtkmm.h>

#include <vector>

#include "computeruse/computer_use_hud_model.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// The floating computer-use panel: draws the model's content and hands
// every button and key press to it. Closing only hides it. Main thread.
class ComputerUseHUDPanel : public Gtk::Window {
 public:
  static constexpr int kWidth = 340;
  static constexpr int kHeight = 380;

  // The model outlives the panel.
  explicit ComputerUseHUDPanel(ComputerUseHUDModel& model);

  // The content drawn now.
  const HUDContent& shownContent() const { return shown_; }
  Gtk::Button& observeButton() { return observe_; }

 private:
  // One per section, top to bottom; each packs its widgets into the column.
  void setUpWindow();
  void buildPicker();
  void buildButtons();
  void buildStatus();
  void buildSummary();
  void buildNotices();
  void buildSteps();
  void connectHandlers();

  void draw(const HUDContent& content);
  void drawPicker(const HUDContent& content);
  void drawSteps(const HUDContent& content);
  bool onKey(GdkEventKey* event);

  ComputerUseHUDModel& model_;
  HUDContent shown_;
  bool drawn_ = false;
  std::vector<std::int32_t> pickerPids_;

  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Box pickerRow_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::ComboBoxText picker_;
  Gtk::Button refresh_;
  Gtk::Box buttonRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button observe_;
  Gtk::Button arm_;
  Gtk::Button stop_;
  Gtk::Box statusBox_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label status_;
  Gtk::Label statusDetail_;
  Gtk::Box summary_{Gtk::ORIENTATION_VERTICAL, 3};
  Gtk::Label observed_;
  Gtk::Label nodes_;
  NoticeLabel error_;
  Gtk::Label notice_;
  Gtk::Separator divider_;
  Gtk::Label stepsTitle_;
  Gtk::Label noSteps_;
  Gtk::ScrolledWindow stepsScroll_;
  Gtk::Box steps_{Gtk::ORIENTATION_VERTICAL, 4};
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

}  // namespace bv
