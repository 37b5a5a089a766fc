#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/kept/kept_list.h"
#include "platform/services/user_notification_center.h"

namespace bv {

// What quitting leaves of a kept list unlike what the user saw (the items
// its file did not take, and those removed that it still holds), as a
// notification with `identifier`; none when there is nothing. The names are
// the user's: the log keeps only their number.
std::optional<UserNotificationRequest> lostAtQuitNotification(const KeptListWords& words, const KeptUnsaved& unsaved,
                                                              std::string identifier);

}  // namespace bv
