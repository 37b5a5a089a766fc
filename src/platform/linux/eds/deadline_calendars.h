#pragma once

#include <optional>
#include <string>

#include "localtools/desktop/deadline_calendars.h"

namespace bv {

// Where a run's deadline is: the calendar that holds its event, and whether
// this call put it there (else it was there already).
struct DeadlineInCalendar {
  MacCalendarInfo calendar = {};
  bool added = false;
  bool operator==(const DeadlineInCalendar&) const = default;
};

// The calendar a deadline goes to (DeadlineCalendars::pick). Throws
// CalendarExportError with the problem's text where there is none.
std::string deadlineCalendar(const DeadlineCalendars& calendars, const std::optional<std::string>& chosen);

}  // namespace bv
