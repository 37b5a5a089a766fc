#pragma once

#include <functional>

#include "platform/services/user_notification_center.h"

namespace bv {

// Applies the frontmost rule before a notification leaves the app: while the
// app is the frontmost one, only the categories that present themselves
// then are sent; the others are dropped. The desktop cannot ask the app at
// display time, so the rule runs here.
class FrontmostNotificationGate final : public UserNotificationCenter {
 public:
  FrontmostNotificationGate(UserNotificationCenter& center, std::function<bool()> isFrontmost);

  void setCategories(std::vector<NotificationCategory> categories) override;
  void requestAuthorization() override;
  void add(UserNotificationRequest request) override;
  void setResponseHandler(ResponseHandler handler) override;
  void remove(const std::string& identifier) override;

 private:
  UserNotificationCenter& center_;
  std::function<bool()> isFrontmost_;
};

}  // namespace bv
