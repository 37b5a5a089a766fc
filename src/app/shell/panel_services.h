#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/panel/panel_sources.h"
#include "app/shell/url_opening.h"
#include "computeruse/views/computer_use_hud_controller.h"
#include "core/concurrency/main_queue.h"

namespace bv {

// The rest of the app as the tray panel reaches it. The plain theme keeps no
// tint, the local intake has no status lines yet, and the two capture
// actions say they are not available yet. Main thread.
class AppPanelServices final : public PanelServices {
 public:
  struct Actions {
    // Shows a short message to the user.
    std::function<void(const std::string&)> notice;
    // The app's quit steps, then the end of the process.
    std::function<void()> terminate;
  };

  AppPanelServices(MainQueue& queue, UrlOpening& urls, Actions actions)
      : urls_(urls), actions_(std::move(actions)), tint_(queue, std::nullopt), lines_(queue, {}) {}

  Observable<std::optional<std::string>>& tintHex() override { return tint_; }
  Observable<std::vector<std::string>>& intakeStatusLines() override { return lines_; }
  void showQuickCapture() override;
  void beginScreenCapture() override;
  void openURL(const std::string& url) override;
  void terminate() override { actions_.terminate(); }

 private:
  UrlOpening& urls_;
  Actions actions_;
  Observable<std::optional<std::string>> tint_;
  Observable<std::vector<std::string>> lines_;
};

// The app's computer-use session and its floating panel as the tray panel
// sees them: armed or not, and the panel shown. Main thread.
class HUDPanelComputerUse final : public PanelComputerUse {
 public:
  // The HUD controller outlives this object.
  HUDPanelComputerUse(MainQueue& queue, ComputerUseHUDController& hud);
  Observable<bool>& isArmed() override { return armed_; }
  void show() override { hud_.show(); }

 private:
  ComputerUseHUDController& hud_;
  Observable<bool> armed_;
  Subscription following_;
};

}  // namespace bv
