/*
 * Declares the notification categories and their buttons, and the rule for which categories are
 * shown while the app is frontmost.
 */
#include "app/model/notifications/notification_categories.h"

#include <string>

namespace bv {

std::vector<NotificationCategory> pushNotificationCategories() {
  return {
      {std::string(kCapturePendingCategory), {{std::string(kReviewAction), "Review", true}}},
      {std::string(kRunWaitingCategory),
       {{std::string(kOpenRunAction), "Open run", true}, {std::string(kPauseMacAction), "Pause this computer", false}}},
      {std::string(kRunReadyCategory), {{std::string(kOpenAction), "Open", true}}},
  };
}

bool presentsWhileFrontmost(std::string_view category) {
  // The run.waiting and run.ready notices are dropped while the app is frontmost; the three
  // capture and agent categories listed here still show.
  return category == kCapturePendingCategory || category == kCaptureResultCategory || category == kAgentNotifyCategory;
}

}  // namespace bv
