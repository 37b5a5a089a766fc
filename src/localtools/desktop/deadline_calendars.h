#pragma once

#include <optional>
#include <string>
#include <vector>

#include "localtools/desktop/mac_event_storing.h"

namespace bv {

// The calendars a run's deadline may go to: those the user switched on
// (enabled and shown in the calendar app) that can be written to, and the
// default calendar when it is one of them.
struct DeadlineCalendars {
  std::vector<MacCalendarInfo> switchedOn = {};
  std::optional<std::string> defaultID = {};
  // Whether the user has to choose: several, none of them the default.
  bool needsChoice() const { return switchedOn.size() > 1 && !defaultID; }
  bool operator==(const DeadlineCalendars&) const = default;
};

}  // namespace bv
