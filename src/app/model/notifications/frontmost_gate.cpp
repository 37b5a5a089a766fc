/*
 * Wraps another notification center and forwards every call to it unchanged, except add(). While
 * the app is frontmost, add() drops any request whose category is not allowed then.
 */
#include "app/model/notifications/frontmost_gate.h"

#include "app/model/notifications/notification_categories.h"

namespace bv {

FrontmostNotificationGate::FrontmostNotificationGate(UserNotificationCenter& center, std::function<bool()> isFrontmost)
    : center_(center), isFrontmost_(std::move(isFrontmost)) {}

void FrontmostNotificationGate::setCategories(std::vector<NotificationCategory> categories) {
  center_.setCategories(std::move(categories));
}

void FrontmostNotificationGate::requestAuthorization() { center_.requestAuthorization(); }

void FrontmostNotificationGate::add(UserNotificationRequest request) {
  // With no isFrontmost function, the app never counts as frontmost, so every request passes.
  if (isFrontmost_ && isFrontmost_() && !presentsWhileFrontmost(request.category)) return;
  center_.add(std::move(request));
}

void FrontmostNotificationGate::remove(const std::string& identifier) { center_.remove(identifier); }

void FrontmostNotificationGate::setResponseHandler(ResponseHandler handler) {
  center_.setResponseHandler(std::move(handler));
}

}  // namespace bv
