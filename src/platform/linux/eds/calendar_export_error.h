#pragma once

#include <stdexcept>

#include "localtools/desktop/deadline_calendars.h"

namespace bv {

// Why a run's deadline could not be put into the calendar, in the user's
// words with what to do; the service's own error goes to the log.
class CalendarExportError : public std::runtime_error {
 public:
  enum class Case {
    // Nothing is denied here: the calendar service is stopped, missing or
    // does not answer.
    accessDenied,
    // No calendar is switched on (enabled and shown) that takes events.
    noCalendar,
    // Several are, none of them the default: the user chooses one.
    chooseCalendar,
    // The calendar chosen for deadlines is no longer switched on.
    chosenCalendarGone,
    // The calendar chosen for deadlines no longer exists.
    chosenCalendarDeleted,
    // The calendar did not take the event.
    notSaved,
  };
  explicit CalendarExportError(Case kind);
  explicit CalendarExportError(DeadlineCalendarProblem problem);
  Case kind() const { return kind_; }

 private:
  Case kind_;
};

}  // namespace bv
