#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "evidence/file_outcomes.h"
#include "platform/services/user_notification_center.h"

namespace bv {

// A file or capture that failed, or a save that closed the review window;
// no buttons.
inline constexpr std::string_view kEvidenceResultCategory = "evidence.result";

// Tells the outcomes of files and captures by desktop notification, and
// brings the review window forward when the user answers one. Every other
// notification passes through to `center` unchanged. Main thread.
class EvidenceNotices final : public OutcomeNotifying, public UserNotificationCenter {
 public:
  struct Hooks {
    // Whether any window of the app is on screen.
    std::function<bool()> appWindowShown;
    // Shows the review window.
    std::function<void()> showReview;
  };
  EvidenceNotices(UserNotificationCenter& center, Hooks hooks);

  bool appWindowShown() override;
  void notify(const std::string& text) override;

  void setCategories(std::vector<NotificationCategory> categories) override;
  void requestAuthorization() override;
  void add(UserNotificationRequest request) override;
  void add(UserNotificationRequest request, Posted done) override;
  void setResponseHandler(ResponseHandler handler) override;
  void remove(const std::string& identifier) override;
  void checkPermission(std::function<void(bool granted)> done) override;

 private:
  UserNotificationCenter& center_;
  Hooks hooks_;
};

}  // namespace bv
