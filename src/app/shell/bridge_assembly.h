#pragma once

#include <memory>

#include <gtkmm.h>

#include "app/model/notifications/push_controller.h"
#include "app/model/shell/capture_center_sources.h"
#include "app/shell/app_services.h"
#include "bridge/center/capture_center.h"
#include "bridge/views/capture_sheet_presenter.h"

namespace bv {

// The Chrome bridge: the capture center that takes the browser extension's
// captures, stages them for review and saves them through the runner, and
// the confirmation sheet over the main window. Its listener opens after the
// main window's first frame.
class BridgeAssembly {
 public:
  // `push`: the desktop notifications of staged captures and outcomes.
  BridgeAssembly(AppServices& services, PushController& push);
  BridgeAssembly(const BridgeAssembly&) = delete;
  BridgeAssembly& operator=(const BridgeAssembly&) = delete;

  CaptureCenter& center() { return *center_; }
  // The center as the app model, the tray and the signals read it.
  const std::shared_ptr<CaptureCenterSources>& captures() const { return captures_; }
  // The Chrome setup's card (the setup guide's step) and settings section.
  std::unique_ptr<Gtk::Widget> chromeSetupCard();
  std::unique_ptr<Gtk::Widget> chromeSettingsSection();

 private:
  AppServices& services_;
  std::shared_ptr<CaptureCenter> center_;
  std::shared_ptr<CaptureCenterSources> captures_;
  // The confirmation sheet of the capture the center presents.
  std::unique_ptr<CaptureSheetPresenter> sheets_;
};

}  // namespace bv
