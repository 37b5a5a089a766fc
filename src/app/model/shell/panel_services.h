#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/panel/panel_sources.h"
#include "app/model/shell/url_opening.h"
#include "core/concurrency/main_queue.h"

namespace bv {

// The notice for a feature this build does not have yet.
std::string unavailableFeatureText(std::string_view feature);

// The rest of the app as the tray panel reaches it. The tint is the theme
// store's (the app sets it); the local intake's status lines, whether a
// screen capture can be taken and the two capture actions come from the
// app. Main thread.
class AppPanelServices final : public PanelServices {
 public:
  struct Actions {
    // Shows a short message to the user.
    std::function<void(const std::string&)> notice;
    // The app's quit steps, then the end of the process.
    std::function<void()> terminate;
    std::function<void()> quickCapture;
    std::function<void()> screenCapture;
    // Brings the review window of files and captures forward.
    std::function<void()> evidenceReview;
  };

  // `captureBlocked` is the screen capture's published reason; it outlives this.
  AppPanelServices(MainQueue& queue, UrlOpening& urls, Observable<std::optional<std::string>>& captureBlocked,
                   Actions actions)
      : urls_(urls),
        actions_(std::move(actions)),
        tint_(queue, std::nullopt),
        lines_(queue, {}),
        captureBlocked_(captureBlocked) {}

  Observable<std::optional<std::string>>& tintHex() override { return tint_; }
  Observable<std::vector<std::string>>& intakeStatusLines() override { return lines_; }
  Observable<std::optional<std::string>>& screenCaptureUnavailable() override { return captureBlocked_; }
  void showQuickCapture() override;
  void beginScreenCapture() override;
  void showEvidenceReview() override;
  void openURL(const std::string& url) override;
  void terminate() override { actions_.terminate(); }
  // The latest texts of the screen capture, the review queue and the file intake.
  void setIntakeStatusLines(std::vector<std::string> lines) { lines_.set(std::move(lines)); }

 private:
  UrlOpening& urls_;
  Actions actions_;
  Observable<std::optional<std::string>> tint_;
  Observable<std::vector<std::string>> lines_;
  Observable<std::optional<std::string>>& captureBlocked_;
};

}  // namespace bv
