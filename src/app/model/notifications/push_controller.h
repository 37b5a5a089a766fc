#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/app/app_model.h"
#include "app/model/attention/attention_model.h"
#include "app/model/notifications/push_sources.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/subscription.h"
#include "core/settings/defaults.h"
#include "platform/services/user_notification_center.h"
#include "runner/runner_status.h"

namespace bv {

inline constexpr std::string_view kPushAuthRequestedKey = "BvPushAuthRequested";
inline constexpr std::string_view kDeviceTokenKey = "BvAPNsDeviceToken";
inline constexpr std::string_view kDeviceTokenUploadedKey = "BvAPNsTokenUploaded";

// The app's notifications: it declares the categories, posts when a browser
// capture waits, when this computer's runner stops or starts being able to
// work and when the workspace asks for input, and turns the user's answer
// into an action. Remote notifications need an entitlement this build never
// carries, so it never registers for them. Main thread only.
class PushController : public std::enable_shared_from_this<PushController> {
 public:
  struct Environment {
    MainQueue& queue;
    Defaults& defaults;
    // The center with the frontmost rule in front of it.
    UserNotificationCenter& center;
    BackgroundWork& background;
    // Whether the app model's main window is the key window.
    std::function<bool()> mainWindowIsKey = {};
    // A new request identifier; a random UUID when empty.
    std::function<std::string()> newIdentifier = {};
    // Hands on the desktop's token that lets the answered notification bring
    // a window forward; optional.
    std::function<void(const std::string&)> useActivationToken = {};
  };

  static std::shared_ptr<PushController> create(Environment environment);
  PushController(const PushController&) = delete;
  PushController& operator=(const PushController&) = delete;

  // Once; a second call does nothing. `captures` may be null.
  void attach(std::shared_ptr<AppModel> model, std::shared_ptr<PushRunner> runner,
              std::shared_ptr<PushCaptures> captures, std::shared_ptr<AttentionModel> attention);

  // Remote registration succeeded with these token bytes.
  void deviceTokenRegistered(std::span<const std::uint8_t> token);

  // A browser capture was staged for review; with its id, the notice can be
  // taken back by captureGone().
  void captureStaged(std::string_view origin, std::string_view title, std::string_view captureId = {});
  // The staged capture was confirmed, discarded or expired: its notice goes.
  void captureGone(std::string_view captureId);
  // How a capture ended, told where no sheet shows it.
  void captureOutcome(std::string_view text);

  // The user answered a notification (the center's responses come here).
  void handleResponse(std::string_view action, std::string_view category, const NotificationUserInfo& userInfo);

 private:
  explicit PushController(Environment environment);

  void requestPermission();
  void uploadToken(const std::string& token);
  void runnerStatusChanged(RunnerStatus status);
  void inputRequestsChanged(const std::vector<InputRequestItem>& requests);
  // A new identifier is made when `identifier` is empty.
  void post(std::string_view category, std::string_view title, std::string body, NotificationUserInfo userInfo,
            std::string identifier = {});
  void openRun(const NotificationUserInfo& userInfo);

  Environment env_;
  std::shared_ptr<AppModel> model_;
  std::shared_ptr<PushRunner> runner_;
  std::shared_ptr<PushCaptures> captures_;
  std::shared_ptr<PushTokenUploading> tokenUploader_;
  std::vector<Subscription> subscriptions_;
  std::optional<RunnerStatus> lastStatus_;
  std::set<std::string> notifiedInputRequests_;
};

}  // namespace bv
