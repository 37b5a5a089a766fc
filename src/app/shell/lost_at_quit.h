#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/kept/kept_list.h"
#include "platform/services/user_notification_center.h"

namespace bv {

// What quitting loses of a kept list (the items its file did not take,
// named by `lost`), as a notification with `identifier`; none when nothing
// is lost. The names are the user's: the log keeps only their number.
std::optional<UserNotificationRequest> lostAtQuitNotification(const KeptListWords& words,
                                                              const std::vector<std::string>& lost,
                                                              std::string identifier);

}  // namespace bv
