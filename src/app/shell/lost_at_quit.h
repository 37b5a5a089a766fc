#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/kept/kept_list.h"
#include "platform/services/user_notification_center.h"

namespace bv {

// What quitting leaves of a kept list unlike what the user saw (the items
// its file did not take, the edits it did not take, and those removed that
// it still holds), with `note`, the text typed in the quick capture panel
// and never saved, and `unread`, the names of what was handed in and not
// read yet, as a notification with `identifier`; none when there is
// nothing. The names are the user's: the log keeps only their number.
std::optional<UserNotificationRequest> lostAtQuitNotification(const KeptListWords& words, const KeptUnsaved& unsaved,
                                                              std::string identifier,
                                                              const std::optional<std::string>& note = std::nullopt,
                                                              const std::vector<std::string>& unread = {});

namespace quit_texts {
// "The note left in Quick Capture was never saved and is lost when Brivanta
// quits: “call Anna”."
std::string noteLeft(const std::string& note);
// "“week.csv” was still being read and isn’t kept: hand it in again once
// Brivanta has started."
std::string notRead(const std::vector<std::string>& names);
}  // namespace quit_texts

}  // namespace bv
