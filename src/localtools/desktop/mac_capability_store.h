#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/settings/defaults.h"
#include "localtools/mac_capability.h"

namespace bv {

// The "mac_" switches and the two allow-lists, kept in the user defaults and
// read afresh on every use. Changes are announced by the defaults' own
// notices. No lock of its own: the defaults are safe from any thread.
class MacCapabilityStore {
 public:
  static constexpr std::string_view kShortcutsAllowlistKey = "BvMacShortcutsAllowlist.v1";
  static constexpr std::string_view kCalendarAllowlistKey = "BvMacCalendarAllowlist.v1";
  static constexpr std::size_t kMaxAllowedShortcuts = 100;

  explicit MacCapabilityStore(Defaults& defaults) : defaults_(defaults) {}

  // "BvMacCapability." + raw value + ".enabled".
  static std::string enabledKey(MacCapability capability);
  // The stored switch; absent or of another type reads as the default (on
  // for spotlight, notifications and open).
  bool isEnabled(MacCapability capability) const;
  void setEnabled(MacCapability capability, bool enabled);

  // True when the (trimmed) name is on the list afterwards. Refuses invalid
  // names and a 101st name.
  bool allowShortcut(std::string_view name);
  // Removes exact matches; writes the list even when nothing was removed.
  void disallowShortcut(std::string_view name);
  // Adds or removes a calendar identifier; the list stays sorted.
  void setCalendar(std::string_view calendarID, bool shared);

  std::vector<std::string> allowedShortcuts() const;
  std::vector<std::string> sharedCalendars() const;

  Defaults& defaults() const { return defaults_; }

 private:
  Defaults& defaults_;
};

}  // namespace bv
