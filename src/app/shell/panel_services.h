#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/panel/panel_sources.h"
#include "app/shell/url_opening.h"
#include "core/concurrency/main_queue.h"

namespace bv {

// The rest of the app as the tray panel reaches it. The plain theme keeps no
// tint; the local intake's status lines and the two capture actions come
// from the app. Main thread.
class AppPanelServices final : public PanelServices {
 public:
  struct Actions {
    // Shows a short message to the user.
    std::function<void(const std::string&)> notice;
    // The app's quit steps, then the end of the process.
    std::function<void()> terminate;
    std::function<void()> quickCapture;
    std::function<void()> screenCapture;
  };

  AppPanelServices(MainQueue& queue, UrlOpening& urls, Actions actions)
      : urls_(urls), actions_(std::move(actions)), tint_(queue, std::nullopt), lines_(queue, {}) {}

  Observable<std::optional<std::string>>& tintHex() override { return tint_; }
  Observable<std::vector<std::string>>& intakeStatusLines() override { return lines_; }
  void showQuickCapture() override;
  void beginScreenCapture() override;
  void openURL(const std::string& url) override;
  void terminate() override { actions_.terminate(); }
  // The latest texts of the screen capture, the review queue and the file intake.
  void setIntakeStatusLines(std::vector<std::string> lines) { lines_.set(std::move(lines)); }

 private:
  UrlOpening& urls_;
  Actions actions_;
  Observable<std::optional<std::string>> tint_;
  Observable<std::vector<std::string>> lines_;
};

// Stands where the computer-use session goes until it exists: never armed,
// and its panel says it is not available yet.
class ComputerUseStandIn final : public PanelComputerUse {
 public:
  ComputerUseStandIn(MainQueue& queue, std::function<void(const std::string&)> notice)
      : notice_(std::move(notice)), armed_(queue, false) {}
  Observable<bool>& isArmed() override { return armed_; }
  void show() override;

 private:
  std::function<void(const std::string&)> notice_;
  Observable<bool> armed_;
};

}  // namespace bv
