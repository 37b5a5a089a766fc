/*
 * Parses a reminder's due text into calendar fields using ICU. The whole text must fit the
 * grammar. A trailing "Z" or offset sets the zone the time is read in; otherwise the named zone is
 * used. A date alone keeps its fields and gets no time. A date with a time becomes an instant,
 * which is read back in the named zone. reminder() collects title, notes, due and list with their
 * length limits, and dueText writes components back as text.
 */
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <memory>

#include "core/text/regex.h"
#include "localtools/mac/mac_capability_error.h"
#include "localtools/mac/mac_input.h"
#include "localtools/mac/mac_reminder_input.h"

namespace bv {

namespace {

MacCapabilityError dueError() {
  return MacCapabilityError::invalidInput("due must be a date like 2026-12-01 or 2026-12-01T09:30.");
}

// ASCII digits only: ICU's \d would take any script's digits.
const text::Regex& dueGrammar() {
  // Capture groups: 0 to 2 are year, month and day; 3 and 4 are hour and minute; 5 is seconds; 6
  // is "Z" or the offset. Fractions of a second are accepted and ignored.
  static const text::Regex grammar(
      "^([0-9]{4})-([0-9]{2})-([0-9]{2})(?:T([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.[0-9]{1,6})?)?"
      "(Z|[+-][0-9]{2}:[0-9]{2})?)?$");
  return grammar;
}

// Absent groups read as 0. Only runs of ASCII digits from the grammar reach stoi.
int number(const std::optional<std::string>& digits) { return digits ? std::stoi(*digits) : 0; }

std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& identifier) {
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
}

}  // namespace

MacDueComponents MacInput::dueComponents(std::string_view text, const std::string& timeZone) {
  const auto match = dueGrammar().firstMatch(text);
  // A match shorter than the whole text is refused too.
  if (!match || match->text.size() != text.size()) throw dueError();
  const auto& groups = match->groups;
  std::unique_ptr<icu::TimeZone> parseZone = zoneNamed(timeZone);
  if (const auto& zone = groups[6]) {
    if (*zone == "Z") {
      parseZone.reset(icu::TimeZone::getGMT()->clone());
    } else {
      // Example: "+05:30" gives 5 hours and 30 minutes, an offset of 19,800,000 ms.
      const int hours = std::stoi(zone->substr(1, 2));
      const int minutes = std::stoi(zone->substr(4, 2));
      // Offsets beyond 14 hours either way are refused.
      if (hours > 14 || minutes > 59) throw dueError();
      const int sign = (*zone)[0] == '-' ? -1 : 1;
      parseZone = std::make_unique<icu::SimpleTimeZone>(sign * (hours * 3600 + minutes * 60) * 1000,
                                                        icu::UnicodeString("given"));
    }
  }
  const bool hasTime = groups[3].has_value();
  const int year = number(groups[0]);
  const int month = number(groups[1]);
  const int day = number(groups[2]);
  // A date without a time is checked at noon, away from the hours a clock change can skip.
  const int hour = hasTime ? number(groups[3]) : 12;
  const int minute = hasTime ? number(groups[4]) : 0;
  if (year < 2000 || year > 2100) throw dueError();

  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(*parseZone, status);
  if (U_FAILURE(status)) throw dueError();
  // clear() drops the fields the calendar started with, so seconds and milliseconds are zero.
  calendar.clear();
  calendar.set(year, month - 1, day, hour, minute, 0);
  const UDate instant = calendar.getTime(status);
  if (U_FAILURE(status)) throw dueError();
  // What does not exist comes back as another date or time.
  const int fields[] = {calendar.get(UCAL_YEAR, status), calendar.get(UCAL_MONTH, status) + 1,
                        calendar.get(UCAL_DATE, status), calendar.get(UCAL_HOUR_OF_DAY, status),
                        calendar.get(UCAL_MINUTE, status)};
  // Example: 2026-02-30 rolls over to March 2, so the month read back differs and the date is
  // refused. A wall time skipped by a clock change likewise reads back as another hour.
  if (U_FAILURE(status) || fields[0] != year || fields[1] != month || fields[2] != day || fields[3] != hour ||
      fields[4] != minute) {
    throw dueError();
  }
  // Seconds are validated only and never kept; 60 and above are refused.
  if (groups[5] && number(groups[5]) >= 60) throw dueError();

  // Without a time, the date is returned as given, with no zone.
  if (!hasTime) return MacDueComponents{year, month, day, std::nullopt, std::nullopt, std::nullopt};
  // Reads the instant in the named zone. Example: 2026-12-01T09:30Z in a zone one hour ahead of
  // UTC gives 10:30.
  icu::GregorianCalendar local(*zoneNamed(timeZone), status);
  local.setTime(instant, status);
  MacDueComponents due{local.get(UCAL_YEAR, status),   local.get(UCAL_MONTH, status) + 1,
                       local.get(UCAL_DATE, status),   local.get(UCAL_HOUR_OF_DAY, status),
                       local.get(UCAL_MINUTE, status), timeZone};
  // The years hold for the date the reminder gets, after the conversion too.
  if (U_FAILURE(status) || due.year < 2000 || due.year > 2100) throw dueError();
  return due;
}

MacReminderInput MacInput::reminder(const ToolInput& input, const std::string& timeZone) {
  MacReminderInput reminder;
  auto title = optional(input, "title", 200);
  // The title is the only required field.
  if (!title) throw MacCapabilityError::invalidInput("title is required.");
  reminder.title = std::move(*title);
  reminder.notes = optional(input, "notes", 1000);
  if (const auto due = optional(input, "due", 40)) reminder.due = dueComponents(*due, timeZone);
  reminder.list = optional(input, "list", 120);
  return reminder;
}

std::string dueText(const MacDueComponents& due) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", due.year, due.month, due.day);
  std::string text = buffer;
  // The time is written only when both hour and minute are set, and the zone only together with a
  // time.
  if (due.hour && due.minute) {
    std::snprintf(buffer, sizeof buffer, " %02d:%02d", *due.hour, *due.minute);
    text += buffer;
    if (due.timeZone) text += " " + *due.timeZone;
  }
  return text;
}

}  // namespace bv
