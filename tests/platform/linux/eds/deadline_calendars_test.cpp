#include "platform/linux/eds/deadline_calendars.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/eds/calendar_export_error.h"

namespace bv {
namespace {

// A deadline goes only to a calendar the user switched on: the chosen one,
// else the default, else the only one; where that leaves a choice, or the
// chosen one has gone, the user is asked, in words that say what to do.
TEST(DeadlineCalendar, GoesToACalendarTheUserSwitchedOn) {
  const std::vector<MacCalendarInfo> two = {{"home", "Home"}, {"work", "Work"}};
  using Case = CalendarExportError::Case;
  struct Row {
    std::string name;
    DeadlineCalendars calendars;
    std::optional<std::string> chosen;
    std::variant<std::string, Case> goesTo;
  };
  const Row rows[] = {
      {"the default", {two, std::string("work")}, std::nullopt, std::string("work")},
      {"the chosen one over the default", {two, std::string("work")}, std::string("home"), std::string("home")},
      {"the only one", {{{"home", "Home"}}, std::nullopt}, std::nullopt, std::string("home")},
      // Never put somewhere the user did not choose, even the only one.
      {"a choice no longer switched on",
       {{{"home", "Home"}}, std::nullopt, {"off"}},
       std::string("off"),
       Case::chosenCalendarGone},
      {"a choice switched off, with a default",
       {two, std::string("work"), {"off"}},
       std::string("off"),
       Case::chosenCalendarGone},
      // Deleted, it can't be switched on again: only another is chosen.
      {"a choice deleted", {two, std::string("work"), {"off"}}, std::string("gone"), Case::chosenCalendarDeleted},
      {"several, none the default", {two, std::nullopt}, std::nullopt, Case::chooseCalendar},
      {"several, one chosen", {two, std::nullopt}, std::string("work"), std::string("work")},
      {"none switched on", {}, std::string("work"), Case::noCalendar},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (const auto* id = std::get_if<std::string>(&row.goesTo)) {
      EXPECT_EQ(deadlineCalendar(row.calendars, row.chosen), *id);
      continue;
    }
    try {
      deadlineCalendar(row.calendars, row.chosen);
      ADD_FAILURE() << "no calendar was refused";
    } catch (const CalendarExportError& error) {
      EXPECT_EQ(error.kind(), std::get<Case>(row.goesTo));
    }
  }
}

// Every failure says what to do, and none carries the service's own words.
TEST(DeadlineCalendar, FailuresSayWhatToDo) {
  using Case = CalendarExportError::Case;
  EXPECT_NE(std::string(CalendarExportError(Case::accessDenied).what())
                .find("systemctl --user start evolution-source-registry evolution-calendar-factory"),
            std::string::npos);
  for (const Case kind : {Case::accessDenied, Case::noCalendar, Case::chooseCalendar, Case::chosenCalendarGone,
                          Case::chosenCalendarDeleted, Case::notSaved}) {
    const std::string text = CalendarExportError(kind).what();
    EXPECT_EQ(text.find("DBus"), std::string::npos) << text;
    // Nothing is denied on this computer, and it is no Mac.
    EXPECT_EQ(text.find("denied"), std::string::npos) << text;
    EXPECT_EQ(text.find("Mac"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(".")) << text;
    if (kind == Case::chosenCalendarDeleted) {
      EXPECT_EQ(text.find("Switch it on"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace bv
