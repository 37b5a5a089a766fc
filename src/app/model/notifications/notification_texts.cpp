/*
 * Joins notification body parts with the middle-dot separator.
 */
#include "app/model/notifications/notification_texts.h"

namespace bv {

std::string captureNotificationBody(std::string_view origin, std::string_view title) {
  // For a title "Docs" and an origin "o" the result is "Docs · o"; with an empty title it is just
  // "o".
  if (title.empty()) return std::string(origin);
  return std::string(title) + std::string(kMiddleDotSeparator) + std::string(origin);
}

std::string inputRequestNotificationBody(std::string_view runTitle, std::string_view workspaceName) {
  return std::string(runTitle) + std::string(kMiddleDotSeparator) + std::string(workspaceName);
}

}  // namespace bv
