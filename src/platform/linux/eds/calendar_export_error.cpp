#include "platform/linux/eds/calendar_export_error.h"

#include <string>

namespace bv {

namespace {

std::string exportErrorText(CalendarExportError::Case kind) {
  switch (kind) {
    case CalendarExportError::Case::accessDenied:
      return "Calendar access was denied: the desktop\u2019s calendar service isn\u2019t running. Start it with "
             "\u201Csystemctl --user start evolution-source-registry evolution-calendar-factory\u201D, or add a "
             "calendar in the desktop\u2019s online accounts.";
    case CalendarExportError::Case::noCalendar:
      return "No calendar is available to add events to. Switch a calendar on in your calendar app, or add one in "
             "the desktop\u2019s online accounts.";
    case CalendarExportError::Case::chooseCalendar:
      return "Several calendars are switched on and none is the default. Choose the calendar for deadlines.";
    case CalendarExportError::Case::notSaved:
      return "The calendar didn\u2019t take the deadline. Check in your calendar app that it can be written to, or "
             "choose another calendar.";
  }
  return {};
}

}  // namespace

CalendarExportError::CalendarExportError(Case kind) : std::runtime_error(exportErrorText(kind)), kind_(kind) {}

}  // namespace bv
