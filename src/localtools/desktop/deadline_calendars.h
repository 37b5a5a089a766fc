#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "localtools/desktop/mac_event_storing.h"

namespace bv {

// Why no calendar can take a run's deadline.
enum class DeadlineCalendarProblem {
  // None is switched on that takes events.
  noCalendar,
  // Several are, none of them the default, and none was chosen.
  chooseCalendar,
  // The one chosen for deadlines is no longer among them: switched off, or
  // no longer written to.
  chosenCalendarGone,
  // The one chosen for deadlines no longer exists.
  chosenCalendarDeleted,
};

// What the user reads for each problem, with what to do.
inline std::string_view deadlineCalendarProblemText(DeadlineCalendarProblem problem) {
  switch (problem) {
    case DeadlineCalendarProblem::noCalendar:
      return "No calendar is available to add events to. Switch a calendar on in your calendar app, or add one in "
             "the desktop\u2019s online accounts.";
    case DeadlineCalendarProblem::chooseCalendar:
      return "Several calendars are switched on and none is the default. Choose the calendar for deadlines.";
    case DeadlineCalendarProblem::chosenCalendarGone:
      return "The calendar chosen for deadlines is no longer switched on or can\u2019t be written to. Switch it on in "
             "your calendar app, or choose another calendar for deadlines.";
    case DeadlineCalendarProblem::chosenCalendarDeleted:
      return "The calendar chosen for deadlines no longer exists. Choose another calendar for deadlines.";
  }
  return {};
}

// The calendars a run's deadline may go to: those the user switched on
// (enabled and shown in the calendar app) that can be written to, and the
// default calendar when it is one of them; and the ids of the service's
// other calendars, which a deadline may go to once switched on.
struct DeadlineCalendars {
  std::vector<MacCalendarInfo> switchedOn = {};
  std::optional<std::string> defaultID = {};
  std::vector<std::string> switchedOff = {};

  // The calendar a deadline goes to: the one `chosen` for deadlines while it
  // is switched on; with none chosen, the default, else the only one. A
  // choice that has gone (switched off, or deleted) is asked again, never
  // replaced unseen.
  std::variant<std::string, DeadlineCalendarProblem> pick(const std::optional<std::string>& chosen) const {
    const auto on = [&](const std::optional<std::string>& id) {
      return id && std::any_of(switchedOn.begin(), switchedOn.end(),
                               [&](const MacCalendarInfo& calendar) { return calendar.id == *id; });
    };
    if (switchedOn.empty()) return DeadlineCalendarProblem::noCalendar;
    if (chosen) {
      if (on(chosen)) return *chosen;
      if (std::find(switchedOff.begin(), switchedOff.end(), *chosen) != switchedOff.end()) {
        return DeadlineCalendarProblem::chosenCalendarGone;
      }
      return DeadlineCalendarProblem::chosenCalendarDeleted;
    }
    if (on(defaultID)) return *defaultID;
    if (switchedOn.size() == 1) return switchedOn.front().id;
    return DeadlineCalendarProblem::chooseCalendar;
  }

  bool operator==(const DeadlineCalendars&) const = default;
};

}  // namespace bv
