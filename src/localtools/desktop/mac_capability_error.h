#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "localtools/mac_capability.h"

namespace bv {

// Every failure of the "mac_" tools; what() is the exact text the agent sees.
class MacCapabilityError : public std::runtime_error {
 public:
  enum class Case {
    turnedOff,
    shortcutNotAllowed,
    notApproved,
    rateLimited,
    invalidInput,
    failed,
    calendarAccessOff,
    remindersAccessOff,
    notificationsOff,
    noSharedCalendars,
  };

  static MacCapabilityError turnedOff(MacCapability capability);
  static MacCapabilityError shortcutNotAllowed(std::string name) { return {Case::shortcutNotAllowed, std::move(name)}; }
  static MacCapabilityError notApproved(std::string what) { return {Case::notApproved, std::move(what)}; }
  static MacCapabilityError rateLimited(std::int64_t retryAfterSeconds);
  static MacCapabilityError invalidInput(std::string message) { return {Case::invalidInput, std::move(message)}; }
  static MacCapabilityError failed(std::string message) { return {Case::failed, std::move(message)}; }
  static MacCapabilityError calendarAccessOff() { return {Case::calendarAccessOff, {}}; }
  static MacCapabilityError remindersAccessOff() { return {Case::remindersAccessOff, {}}; }
  static MacCapabilityError notificationsOff() { return {Case::notificationsOff, {}}; }
  static MacCapabilityError noSharedCalendars() { return {Case::noSharedCalendars, {}}; }

  Case kind() const { return kind_; }
  // The case's payload as text: the capability's raw value, the name, the
  // phrase, the seconds or the message.
  const std::string& payload() const { return payload_; }

  friend bool operator==(const MacCapabilityError& a, const MacCapabilityError& b) {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_;
  }

 private:
  MacCapabilityError(Case kind, std::string payload);
  Case kind_;
  std::string payload_;
};

// How a capability is named in texts and on its settings switch: what it is
// on this desktop ("File search", "Shortcuts", …), not the tool's name.
std::string_view displayName(MacCapability capability);

}  // namespace bv
