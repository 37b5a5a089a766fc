/*
 * Wraps a notification center. Evidence outcomes are posted under their own category with a fresh
 * identifier, and every other call passes straight to the wrapped center. When the user answers an
 * evidence notification, the review window opens instead of the app's own handler running.
 */
#include "app/shell/evidence_notices.h"

#include "core/crypto/uuid.h"

namespace bv {

EvidenceNotices::EvidenceNotices(UserNotificationCenter& center, Hooks hooks)
    : center_(center), hooks_(std::move(hooks)) {}

// Reports false when no hook was given.
bool EvidenceNotices::appWindowShown() { return hooks_.appWindowShown && hooks_.appWindowShown(); }

void EvidenceNotices::notify(const std::string& text) {
  center_.add({.identifier = uuidV4(),
               .category = std::string(kEvidenceResultCategory),
               .title = outcome_texts::kNotificationTitle,
               .body = text,
               .userInfo = {{"kind", "evidence"}}});
}

void EvidenceNotices::setCategories(std::vector<NotificationCategory> categories) {
  center_.setCategories(std::move(categories));
}

void EvidenceNotices::requestAuthorization() { center_.requestAuthorization(); }

void EvidenceNotices::add(UserNotificationRequest request) { center_.add(std::move(request)); }

void EvidenceNotices::add(UserNotificationRequest request, Posted done) {
  center_.add(std::move(request), std::move(done));
}

void EvidenceNotices::setResponseHandler(ResponseHandler handler) {
  // Evidence answers go only to showReview and never to the given handler; other answers reach the
  // handler if one was given. Both are copied into the closure when this is called.
  center_.setResponseHandler([handler = std::move(handler), show = hooks_.showReview](const NotificationResponse& r) {
    if (r.category != kEvidenceResultCategory) {
      if (handler) handler(r);
    } else if (show) {
      show();
    }
  });
}

void EvidenceNotices::remove(const std::string& identifier) { center_.remove(identifier); }

void EvidenceNotices::checkPermission(std::function<void(bool granted)> done) {
  center_.checkPermission(std::move(done));
}

}  // namespace bv
