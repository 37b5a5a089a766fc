#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// A button of a notification.
struct NotificationAction {
  std::string identifier;
  std::string title;
  // Answering it brings the app forward.
  bool foreground = false;
  bool operator==(const NotificationAction&) const = default;
};

// The buttons every notification of one category carries.
struct NotificationCategory {
  std::string identifier;
  std::vector<NotificationAction> actions;
  bool operator==(const NotificationCategory&) const = default;
};

using NotificationUserInfo = std::map<std::string, std::string>;

// One notification to deliver at once, with the default sound. Title, body
// and user info are plain text: whoever shows them never reads markup in them.
struct UserNotificationRequest {
  std::string identifier;
  std::string category;
  std::string title;
  std::string body;
  NotificationUserInfo userInfo;
  bool operator==(const UserNotificationRequest&) const = default;
};

// The user answered a notification: with one of its category's actions, or
// with the notification itself (`kDefaultNotificationAction`).
struct NotificationResponse {
  std::string actionIdentifier;
  std::string category;
  NotificationUserInfo userInfo;
  // The desktop's token for bringing a window forward, when it sent one.
  std::optional<std::string> activationToken;
  bool operator==(const NotificationResponse&) const = default;
};

inline constexpr std::string_view kDefaultNotificationAction = "default";

// The desktop's notification service as the app uses it. Main thread.
class UserNotificationCenter {
 public:
  using ResponseHandler = std::function<void(const NotificationResponse&)>;

  virtual ~UserNotificationCenter() = default;
  // Replaces the categories known so far; requests name one by identifier.
  virtual void setCategories(std::vector<NotificationCategory> categories) = 0;
  // Asks the user to allow notifications, where the desktop asks at all. The
  // answer is not reported.
  virtual void requestAuthorization() = 0;
  // Delivers at once; a failure is not reported to the caller.
  virtual void add(UserNotificationRequest request) = 0;
  // Responses arrive on the main queue.
  virtual void setResponseHandler(ResponseHandler handler) = 0;
  // Takes back a notification this center delivered under `identifier`,
  // where the desktop still shows it.
  virtual void remove(const std::string& identifier) { (void)identifier; }

  // Delivers at once and then tells `done` the failure's reason, or none
  // when the desktop took it. `done` may run on another thread.
  using Posted = std::function<void(const std::optional<std::string>& failure)>;
  virtual void add(UserNotificationRequest request, Posted done) {
    add(std::move(request));
    done(std::nullopt);
  }
  // Tells `done` whether notifications can be shown at all. `done` may run
  // on another thread.
  virtual void checkPermission(std::function<void(bool granted)> done) { done(true); }
};

}  // namespace bv
