/*
 * Builds the exception thrown when a run's deadline cannot go into a calendar, carrying its case
 * and the user-facing text as what(). The four calendar-choice cases reuse
 * deadlineCalendarProblemText, so their wording matches the problem's own. Only accessDenied and
 * notSaved have text of their own here.
 */
#include "platform/linux/eds/calendar_export_error.h"

#include <string>

namespace bv {

namespace {

// Maps each of the four problems to the case of the same name.
CalendarExportError::Case caseOf(DeadlineCalendarProblem problem) {
  switch (problem) {
    case DeadlineCalendarProblem::noCalendar: return CalendarExportError::Case::noCalendar;
    case DeadlineCalendarProblem::chooseCalendar: return CalendarExportError::Case::chooseCalendar;
    case DeadlineCalendarProblem::chosenCalendarGone: return CalendarExportError::Case::chosenCalendarGone;
    case DeadlineCalendarProblem::chosenCalendarDeleted: return CalendarExportError::Case::chosenCalendarDeleted;
  }
  // Reached only for a value outside the enum.
  return CalendarExportError::Case::noCalendar;
}

std::string exportErrorText(CalendarExportError::Case kind) {
  switch (kind) {
    case CalendarExportError::Case::accessDenied:
      return "The calendar service, Evolution Data Server, isn\u2019t answering. Start it with \u201Csystemctl --user "
             "start evolution-source-registry evolution-calendar-factory\u201D, or install the evolution-data-server "
             "package if it\u2019s missing.";
    case CalendarExportError::Case::noCalendar:
      return std::string(deadlineCalendarProblemText(DeadlineCalendarProblem::noCalendar));
    case CalendarExportError::Case::chooseCalendar:
      return std::string(deadlineCalendarProblemText(DeadlineCalendarProblem::chooseCalendar));
    case CalendarExportError::Case::chosenCalendarGone:
      return std::string(deadlineCalendarProblemText(DeadlineCalendarProblem::chosenCalendarGone));
    case CalendarExportError::Case::chosenCalendarDeleted:
      return std::string(deadlineCalendarProblemText(DeadlineCalendarProblem::chosenCalendarDeleted));
    case CalendarExportError::Case::notSaved:
      return "The calendar didn\u2019t take the deadline. Check in your calendar app that it can be written to, or "
             "choose another calendar.";
  }
  // Reached only for a value outside the enum, which gives an empty message.
  return {};
}

}  // namespace

CalendarExportError::CalendarExportError(Case kind) : std::runtime_error(exportErrorText(kind)), kind_(kind) {}

// Delegates, so the kind and the text always agree.
CalendarExportError::CalendarExportError(DeadlineCalendarProblem problem) : CalendarExportError(caseOf(problem)) {}

}  // namespace bv
