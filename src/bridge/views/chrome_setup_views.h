#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "bridge/chrome/chrome_setup_form.h"
#include "ui/brand_buttons.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// What both Chrome views are made from: the main queue, the shared setting,
// the capture center's listener state, and the host program.
struct ChromeSetupSources {
  MainQueue& queue;
  Defaults& defaults;
  Observable<bool>& isListening;
  Observable<std::optional<std::string>>& status;
};

// The form's environment with the desktop's save dialog (over `owner`'s
// window), clipboard and file manager.
ChromeSetupForm::Environment desktopChromeSetupEnvironment(const ChromeSetupSources& sources, Gtk::Widget& owner);

// The setup wizard's card for connecting Chrome. Main thread.
class ChromeCaptureSetupCard final : public Gtk::Box {
 public:
  explicit ChromeCaptureSetupCard(const ChromeSetupSources& sources);
  ChromeSetupForm& form() { return *form_; }

 private:
  void render();

  std::unique_ptr<ChromeSetupForm> form_;
  Gtk::Box statusRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::DrawingArea dot_;
  Gtk::Label statusText_;
  Gtk::Separator divider_;
  Gtk::Box stepOne_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Box stepOneRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label stepOneTitle_{"1. Load the extension in Chrome"};
  Gtk::Button reveal_;
  Gtk::Label stepOneText_;
  Gtk::Box stepTwo_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label stepTwoTitle_{"2. Connect Chrome to Brivanta"};
  Gtk::Label stepTwoText_;
  Gtk::Entry id_;
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 8};
  BrandButton save_;
  QuietButton copy_;
  NoticeLabel feedback_;
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

// The settings window's "Chrome Capture" section. Main thread.
class ChromeCaptureSettingsSection final : public Gtk::Box {
 public:
  explicit ChromeCaptureSettingsSection(const ChromeSetupSources& sources);
  ChromeSetupForm& form() { return *form_; }

 private:
  void render();

  std::unique_ptr<ChromeSetupForm> form_;
  Gtk::Label header_{"Chrome Capture"};
  Gtk::Box statusRow_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Label statusTitle_{"Bridge status"};
  Gtk::DrawingArea dot_;
  Gtk::Label statusText_;
  Gtk::Button reveal_;
  Gtk::Label idTitle_{"Chrome Extension ID"};
  Gtk::Entry id_;
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button save_;
  Gtk::Button copy_;
  NoticeLabel feedback_;
  Gtk::Label footer_;
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

}  // namespace bv
