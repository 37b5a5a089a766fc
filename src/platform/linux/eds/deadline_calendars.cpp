/*
 * Turns DeadlineCalendars::pick's choice into a calendar id, or throws CalendarExportError with
 * the picked problem and its text.
 */
#include "platform/linux/eds/deadline_calendars.h"

#include <variant>

#include "platform/linux/eds/calendar_export_error.h"

namespace bv {

std::string deadlineCalendar(const DeadlineCalendars& calendars, const std::optional<std::string>& chosen) {
  auto picked = calendars.pick(chosen);
  if (auto* id = std::get_if<std::string>(&picked)) return std::move(*id);
  throw CalendarExportError(std::get<DeadlineCalendarProblem>(picked));
}

}  // namespace bv
