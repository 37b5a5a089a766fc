#pragma once

#include <string_view>
#include <vector>

#include "platform/services/user_notification_center.h"

namespace bv {

inline constexpr std::string_view kCapturePendingCategory = "capture.pending";
// How a capture ended, when no sheet showed it; no buttons.
inline constexpr std::string_view kCaptureResultCategory = "capture.result";
inline constexpr std::string_view kRunWaitingCategory = "run.waiting";
inline constexpr std::string_view kRunReadyCategory = "run.ready";
// The agent's own notifications, posted by its notify tool.
inline constexpr std::string_view kAgentNotifyCategory = "cobrivant.notify";

inline constexpr std::string_view kReviewAction = "review";
inline constexpr std::string_view kOpenRunAction = "open_run";
inline constexpr std::string_view kPauseMacAction = "pause_mac";
inline constexpr std::string_view kOpenAction = "open";

// The categories the app registers, as one set.
std::vector<NotificationCategory> pushNotificationCategories();

// Whether a notification of this category is shown while the app is the
// frontmost one; the others would only repeat what its window shows.
bool presentsWhileFrontmost(std::string_view category);

}  // namespace bv
