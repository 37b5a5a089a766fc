/*
 * Parses and validates a reminder's due date and renders it back as text. dueComponents() matches
 * the date grammar and reads the given offset or Z, or else the computer's zone. It then checks
 * the year range and that the wall time exists, and converts a timed due into the computer's zone
 * with that zone's name and offset. reminder() reads title, notes, due and list with their limits
 * and rejects hidden characters through requirePlain(). dueText() formats the components, adding
 * the offset only for an hour that repeats.
 */
#include <cstdio>
#include <optional>

#include "core/text/plain_text.h"
#include "core/text/regex.h"
#include "core/time/local_zone.h"
#include "localtools/desktop/mac_capability_error.h"
#include "localtools/desktop/mac_input.h"
#include "localtools/desktop/mac_reminder_input.h"

namespace bv {

namespace {

MacCapabilityError dueError() {
  return MacCapabilityError::invalidInput("due must be a date like 2026-12-01 or 2026-12-01T09:30.");
}

// ASCII digits only: ICU's \d would take any script's digits.
const text::Regex& dueGrammar() {
  // Captures year, month, day, hour, minute, seconds and zone as groups 0 to 6; the fraction of a
  // second is matched but not captured, and the whole time part, with its seconds and zone, is
  // optional.
  static const text::Regex grammar(
      "^([0-9]{4})-([0-9]{2})-([0-9]{2})(?:T([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.[0-9]{1,6})?)?"
      "(Z|[+-][0-9]{2}:[0-9]{2})?)?$");
  return grammar;
}

// Unmatched optional groups read as 0; matched ones hold only ASCII digits, so stoi gets a plain
// number.
int number(const std::optional<std::string>& digits) { return digits ? std::stoi(*digits) : 0; }

LocalZone computerZone(const std::string& timeZone) {
  auto zone = LocalZone::named(timeZone);
  if (!zone) {
    throw MacCapabilityError::failed("This computer’s time zone “" + timeZone +
                                     "” is not one Brivanta knows, so a due time can’t be placed. Set TZ to a zone "
                                     "name such as Europe/Berlin.");
  }
  return std::move(*zone);
}

// A reminder's text holds what the user reads and nothing hidden: a title
// is one line, notes may break lines with "\n".
void requirePlain(std::string_view key, const std::optional<std::string>& value, text::LineBreaks lineBreaks) {
  if (!value) return;
  const auto hidden = text::firstHiddenCharacter(*value, lineBreaks);
  if (!hidden) return;
  char code[16];
  // At least four hex digits: 0x7 gives "U+0007", 0x1F600 gives "U+1F600"; the buffer fits any
  // code point.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*hidden));
  // The checks run in this order, so a direction control is named as such before the broader
  // control and format cases.
  const std::string what = text::isDirectionControl(*hidden) ? "a text-direction control character"
                           : *hidden == '\n' || *hidden == '\r' || *hidden == 0x2028 || *hidden == 0x2029
                               ? "a line break"
                           : *hidden < 0x20 || (*hidden >= 0x7F && *hidden <= 0x9F) ? "a control character"
                                                                                    : "an invisible format character";
  // The advice matches the rule the field was checked under: line breaks kept for notes, one line
  // for title and list.
  const std::string allowed = lineBreaks == text::LineBreaks::kept ? " (line breaks as \\n only)" : " on one line";
  throw MacCapabilityError::invalidInput(std::string(key) + " contains " + what + " (" + code +
                                         "); send it again as plain text" + allowed + ".");
}

}  // namespace

MacDueComponents MacInput::dueComponents(std::string_view text, const std::string& timeZone) {
  const auto match = dueGrammar().firstMatch(text);
  // A match that covers less than the whole input is refused as well.
  if (!match || match->text.size() != text.size()) throw dueError();
  const auto& groups = match->groups;
  // Read before the input's own offset, so an unknown computer zone fails even a date without a
  // time or with an explicit offset.
  const LocalZone local = computerZone(timeZone);
  std::optional<LocalZone> given;
  if (const auto& zone = groups[6]) {
    if (*zone == "Z") {
      given = LocalZone::fixed(0);
    } else {
      const int hours = std::stoi(zone->substr(1, 2));
      const int minutes = std::stoi(zone->substr(4, 2));
      if (hours > 14 || minutes > 59) throw dueError();
      // Seconds east of UTC: "-05:30" gives -1 × (5 × 3600 + 30 × 60) = -19800, and "Z" gives 0
      // above.
      given = LocalZone::fixed(((*zone)[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60));
    }
  }
  const LocalZone& parseZone = given ? *given : local;
  // Without a time the written clock is noon, which only the existence check below uses.
  const bool hasTime = groups[3].has_value();
  const WallClock written{number(groups[0]),
                          number(groups[1]),
                          number(groups[2]),
                          hasTime ? number(groups[3]) : 12,
                          hasTime ? number(groups[4]) : 0,
                          0};
  // Inclusive range on the year as written, before any zone conversion.
  if (written.year < 2000 || written.year > 2100) throw dueError();
  // A date or time that does not exist there (30 February, 24:00, the hour
  // skipped by the change to summer time).
  if (!parseZone.exists(written)) throw dueError();
  // Seconds are only range-checked; they and any fraction are dropped, as the written clock always
  // holds 0 seconds.
  if (groups[5] && number(groups[5]) >= 60) throw dueError();
  // A day alone is returned as written, with no zone conversion and no zone or offset.
  if (!hasTime) return MacDueComponents{written.year, written.month, written.day, {}, {}, {}, {}};

  // A local time in the hour that comes twice is its first pass; the due
  // text then names the offset.
  const Date instant = parseZone.instant(written);
  // The same instant on the computer's clock: "2026-12-01T09:30+02:00" on a computer at UTC+0 that
  // day reads 07:30.
  const WallClock wall = local.wallClock(instant);
  // The years hold for the date the reminder gets, after the conversion too.
  if (wall.year < 2000 || wall.year > 2100) throw dueError();
  return MacDueComponents{
      wall.year, wall.month, wall.day, wall.hour, wall.minute, local.identifier(), local.offsetAt(instant)};
}

MacReminderInput MacInput::reminder(const ToolInput& input, const std::string& timeZone) {
  MacReminderInput reminder;
  auto title = optional(input, "title", 200);
  if (!title) throw MacCapabilityError::invalidInput("title is required.");
  // Each text is checked right after it is read, so a title fault is reported before any fault in
  // notes, due or list.
  requirePlain("title", title, text::LineBreaks::asSpace);
  reminder.title = std::move(*title);
  reminder.notes = optional(input, "notes", 1000);
  requirePlain("notes", reminder.notes, text::LineBreaks::kept);
  // An absent or blank due leaves the reminder without one; the 40-character cap applies before
  // the grammar.
  if (const auto due = optional(input, "due", 40)) reminder.due = dueComponents(*due, timeZone);
  reminder.list = optional(input, "list", 120);
  requirePlain("list", reminder.list, text::LineBreaks::asSpace);
  return reminder;
}

std::string dueText(const MacDueComponents& due) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", due.year, due.month, due.day);
  std::string text = buffer;
  // Time parts are shown only when both are set, and dueComponents() always sets them together.
  if (due.hour && due.minute) {
    std::snprintf(buffer, sizeof buffer, " %02d:%02d", *due.hour, *due.minute);
    text += buffer;
    // An hour that comes twice is told apart by its offset.
    const auto zone = due.timeZone ? LocalZone::named(*due.timeZone) : std::nullopt;
    // The offset is added only when the named zone resolves and that wall time occurs twice in it.
    if (zone && due.utcOffsetSeconds && zone->repeats({due.year, due.month, due.day, *due.hour, *due.minute, 0})) {
      text += " " + offsetText(*due.utcOffsetSeconds);
    }
    // The zone name follows whenever it is present, even if it did not resolve above.
    if (due.timeZone) text += " " + *due.timeZone;
  }
  return text;
}

}  // namespace bv
