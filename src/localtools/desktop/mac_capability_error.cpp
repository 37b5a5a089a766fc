/*
 * Turns each failure case of the "mac_" tools into the one sentence the agent reads. The
 * constructor renders describe(kind, payload) into the std::runtime_error message and keeps the
 * kind and the raw payload, which are what equality compares. The factories choose the case and
 * turn their argument into that payload text. kDisplayNames gives each capability its user-facing
 * name, used by displayName() and, through the raw value a turnedOff error carries, by the
 * turned-off message.
 */
#include "localtools/desktop/mac_capability_error.h"

#include <utility>

#include "core/json/enum_table.h"

namespace bv {

namespace {

// Pairs that rawValue() searches in displayName(): six capabilities, each with the name its
// settings switch shows.
constexpr std::pair<std::string_view, MacCapability> kDisplayNames[] = {
    {"File search", MacCapability::spotlight},       {"Shortcuts", MacCapability::shortcuts},
    {"Calendar", MacCapability::calendar},           {"Reminders", MacCapability::reminders},
    {"Notifications", MacCapability::notifications}, {"Open files and links", MacCapability::open},
};

std::string describe(MacCapabilityError::Case kind, const std::string& payload) {
  using Case = MacCapabilityError::Case;
  switch (kind) {
    case Case::turnedOff: {
      // The payload is the capability's raw value, as turnedOff() stores it; mapped back, it shows
      // the display name, and a payload that names no capability is shown as it stands.
      const auto capability = fromRawValue(payload, kMacCapabilityRawValues);
      const std::string name = capability ? std::string(displayName(*capability)) : payload;
      return name + " is off — turn it on in Brivanta Settings (Ctrl+,) → Mac capabilities.";
    }
    case Case::shortcutNotAllowed:
      return "The shortcut “" + payload + "” is not allowed — add it in Brivanta Settings (Ctrl+,) → Mac capabilities.";
    case Case::notApproved: return payload + " was not approved on the Mac, so nothing happened.";
    // The payload holds the seconds as rateLimited() wrote them: 42 gives "Try again in 42s."
    case Case::rateLimited: return "Notification limit reached (5 per 10 minutes). Try again in " + payload + "s.";
    case Case::invalidInput: return "Invalid input: " + payload;
    case Case::failed: return payload;
    case Case::calendarAccessOff:
      return "Calendar access is off — start Evolution Data Server, the desktop’s calendar service, or add a calendar "
             "in the desktop’s online accounts.";
    case Case::remindersAccessOff:
      return "Reminders access is off — start Evolution Data Server, the desktop’s calendar service, or add a task "
             "list in the desktop’s online accounts.";
    case Case::notificationsOff:
      return "Notifications are off — no notification service answers on this desktop; start one "
             "(org.freedesktop.Notifications).";
    case Case::noSharedCalendars:
      return "No calendars are shared — choose them in Brivanta Settings (Ctrl+,) → Mac capabilities.";
  }
  // Reached only for a kind outside the enumerators, which then reads as its bare payload.
  return payload;
}

}  // namespace

std::string_view displayName(MacCapability capability) { return rawValue(capability, kDisplayNames); }

// The base is built first, from describe() reading payload by reference; only then is payload
// moved into payload_, so the message sees the full text.
MacCapabilityError::MacCapabilityError(Case kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

MacCapabilityError MacCapabilityError::turnedOff(MacCapability capability) {
  return {Case::turnedOff, std::string(bv::rawValue(capability))};
}

MacCapabilityError MacCapabilityError::rateLimited(std::int64_t retryAfterSeconds) {
  return {Case::rateLimited, std::to_string(retryAfterSeconds)};
}

}  // namespace bv
