/*
 * Declares the switchable capability groups and the table that pairs each group with its raw text
 * name.
 */
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace bv {

// The switchable groups of "mac_" tools.
enum class MacCapability { spotlight, shortcuts, calendar, reminders, notifications, open };

// Lists each enumerator once, and each raw name equals its enumerator's name.
inline constexpr std::pair<std::string_view, MacCapability> kMacCapabilityRawValues[] = {
    {"spotlight", MacCapability::spotlight},         {"shortcuts", MacCapability::shortcuts},
    {"calendar", MacCapability::calendar},           {"reminders", MacCapability::reminders},
    {"notifications", MacCapability::notifications}, {"open", MacCapability::open},
};

std::string_view rawValue(MacCapability capability);

}  // namespace bv
