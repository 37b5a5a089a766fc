#pragma once

#include <optional>
#include <string>

#include "localtools/desktop/deadline_calendars.h"

namespace bv {

// The calendar a deadline goes to: the one the user chose when it is still
// switched on, else the default, else the only one. Throws
// CalendarExportError: noCalendar when none is switched on, chooseCalendar
// when the user has to choose.
std::string deadlineCalendar(const DeadlineCalendars& calendars, const std::optional<std::string>& chosen);

}  // namespace bv
