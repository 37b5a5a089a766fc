/*
 * Wires the capture center to the app's shared services: the runner that saves captures, the push
 * notifications, the main window's reveal, and the presenter that puts sheets over the main
 * window. The center is made first, as the sources, the sheets and the Chrome widgets all read it.
 * Its listener waits for the first-frame start point.
 */
#include "app/shell/bridge_assembly.h"

#include <utility>

#include "bridge/app/socket_transport.h"
#include "bridge/center/runner_capture_runner.h"
#include "bridge/views/chrome_setup_views.h"
#include "platform/linux/polkit/device_auth.h"

namespace bv {

BridgeAssembly::BridgeAssembly(AppServices& services, PushController& push) : services_(services) {
  // A staged capture brings the main window forward with its sheet.
  const auto bringToFront = [this] { services_.model->showMainWindow(); };
  // `push` is captured by reference and must outlive the center.
  center_ = CaptureCenter::create(
      std::make_shared<RunnerCaptureRunner>(services.runner),
      CaptureCenter::Environment{
          .queue = services.queue,
          .clock = services.clock,
          .defaults = services.defaults,
          .owner = std::make_shared<DeviceAuth>(),
          .makeTransport = [] { return DevSocketBridgeTransport::forCurrentApp(); },
          .notifyStaged = [&push](const std::string& id, const std::string& origin,
                                  const std::string& title) { push.captureStaged(origin, title, id); },
          .withdrawStaged = [&push](const std::string& id) { push.captureGone(id); },
          .notifyOutcome = [&push](const std::string& text) { push.captureOutcome(text); },
          .bringToFront = bringToFront,
      });
  captures_ = std::make_shared<CaptureCenterSources>(services.queue, center_, bringToFront);
  sheets_ =
      std::make_unique<CaptureSheetPresenter>(services.queue, *center_,
                                              CaptureSheetPresenter::Hooks{
                                                  .parent = [this]() -> Gtk::Window* { return services_.mainWindow(); },
                                                  .adopt = [this](Gtk::Window& sheet) { services_.adopt(sheet); },
                                              });
  // Deferred: nothing listens until the main window's first frame, or the latest moment.
  services.starts.at(StartPoint::firstFrame, [this] { center_->start(); });
}

std::unique_ptr<Gtk::Widget> BridgeAssembly::chromeSetupCard() {
  // Each call makes a new widget the caller owns, over the center's listening and status values.
  return std::make_unique<ChromeCaptureSetupCard>(
      ChromeSetupSources{services_.queue, services_.defaults, center_->isListening(), center_->status()});
}

std::unique_ptr<Gtk::Widget> BridgeAssembly::chromeSettingsSection() {
  return std::make_unique<ChromeCaptureSettingsSection>(
      ChromeSetupSources{services_.queue, services_.defaults, center_->isListening(), center_->status()});
}

}  // namespace bv
