#include "platform/linux/eds/deadline_calendars.h"

#include <algorithm>

#include "platform/linux/eds/calendar_export_error.h"

namespace bv {

std::string deadlineCalendar(const DeadlineCalendars& calendars, const std::optional<std::string>& chosen) {
  const auto on = [&](const std::optional<std::string>& id) {
    return id && std::any_of(calendars.switchedOn.begin(), calendars.switchedOn.end(),
                             [&](const MacCalendarInfo& calendar) { return calendar.id == *id; });
  };
  if (calendars.switchedOn.empty()) throw CalendarExportError(CalendarExportError::Case::noCalendar);
  if (on(chosen)) return *chosen;
  if (on(calendars.defaultID)) return *calendars.defaultID;
  if (calendars.switchedOn.size() == 1) return calendars.switchedOn.front().id;
  throw CalendarExportError(CalendarExportError::Case::chooseCalendar);
}

}  // namespace bv
