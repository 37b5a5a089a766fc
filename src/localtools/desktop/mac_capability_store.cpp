/*
 * Reads and writes the capability switches and the two allow-lists through the injected defaults,
 * keeping no copy of its own, so every read reflects the latest write. Each switch lives under its
 * own key from enabledKey(), and each list lives under one string-list key. Every list change
 * reads the whole list, edits it and writes the whole list back.
 */
#include "localtools/desktop/mac_capability_store.h"

#include <algorithm>
#include <set>

#include "core/text/trim.h"
#include "localtools/desktop/mac_input.h"

namespace bv {

std::string MacCapabilityStore::enabledKey(MacCapability capability) {
  return "BvMacCapability." + std::string(rawValue(capability)) + ".enabled";
}

bool MacCapabilityStore::isEnabled(MacCapability capability) const {
  // A stored boolean wins either way; with none, the first three capabilities below start on, and
  // the three that reach the calendar, reminders or shortcuts start off.
  if (const auto stored = defaults_.boolean(enabledKey(capability))) return *stored;
  switch (capability) {
    case MacCapability::spotlight:
    case MacCapability::notifications:
    case MacCapability::open: return true;
    case MacCapability::shortcuts:
    case MacCapability::calendar:
    case MacCapability::reminders: return false;
  }
  // Only reached by a value outside the enumerators, which reads as off.
  return false;
}

void MacCapabilityStore::setEnabled(MacCapability capability, bool enabled) {
  defaults_.setBool(enabledKey(capability), enabled);
}

bool MacCapabilityStore::allowShortcut(std::string_view name) {
  // The name is trimmed before validation, the duplicate check and storage, so " Reminders " and
  // "Reminders" are one entry.
  const std::string trimmed = text::trimWhitespaceAndNewlines(name);
  if (!MacInput::isValidShortcutName(trimmed)) return false;
  std::vector<std::string> list = allowedShortcuts();
  if (std::find(list.begin(), list.end(), trimmed) != list.end()) return true;
  // The cap refuses only a new name: with 100 stored, a name already on the list still returns
  // true above.
  if (list.size() >= kMaxAllowedShortcuts) return false;
  list.push_back(trimmed);
  defaults_.setStringList(kShortcutsAllowlistKey, list);
  return true;
}

void MacCapabilityStore::disallowShortcut(std::string_view name) {
  std::vector<std::string> list = allowedShortcuts();
  // The name is not trimmed here, so only an exact stored spelling is removed.
  std::erase(list, std::string(name));
  defaults_.setStringList(kShortcutsAllowlistKey, list);
}

void MacCapabilityStore::setCalendar(std::string_view calendarID, bool shared) {
  const std::vector<std::string> stored = sharedCalendars();
  // The set drops duplicates and orders identifiers by byte comparison, which is what keeps the
  // stored list sorted.
  std::set<std::string> set(stored.begin(), stored.end());
  if (shared) {
    set.emplace(calendarID);
  } else {
    set.erase(std::string(calendarID));
  }
  defaults_.setStringList(kCalendarAllowlistKey, std::vector<std::string>(set.begin(), set.end()));
}

std::vector<std::string> MacCapabilityStore::allowedShortcuts() const {
  return defaults_.stringList(kShortcutsAllowlistKey).value_or(std::vector<std::string>{});
}

std::vector<std::string> MacCapabilityStore::sharedCalendars() const {
  return defaults_.stringList(kCalendarAllowlistKey).value_or(std::vector<std::string>{});
}

}  // namespace bv
