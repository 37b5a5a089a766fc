#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bv {

// A POSIX TZ value ("<+0530>-05:30", "CET-1CEST,M3.5.0,M10.5.0/3") and the
// offset it gives at each instant, worked out as the C library works it out,
// so that the app reads a rule as every other program on the desktop does:
// the changes of the instant's year in UTC, summer time between them, or
// outside them where the end comes before the start (the southern
// hemisphere, summer times behind standard time, changes past the new
// year). A rule that puts both changes at the year's ends is summer time
// all year.
struct PosixTimeZone {
  struct Change {
    enum class Form { monthWeekDay, julian, zeroBased };
    Form form = Form::monthWeekDay;
    int month = 1;           // Mm.w.d: 1–12
    int week = 1;            // 1–5, 5 the last
    int weekday = 0;         // 0–6 from Sunday
    int day = 0;             // Jn: 1–365 never counting 29 February; n: 0–365 counting it
    int seconds = 2 * 3600;  // the wall-clock time of the change, -167 to 167 hours
  };
  struct Changes {
    Change start;  // to summer time, on standard time's clock
    Change end;    // back, on summer time's clock
  };

  int standardOffset = 0;  // seconds east of UTC
  int summerOffset = 0;
  // None: a fixed offset.
  std::optional<Changes> changes;

  // None when the text is not a POSIX value the C library takes in its
  // strict form (three-letter or <quoted> names, offsets up to 24 hours). A
  // summer time without changes takes the United States' rules, as the C
  // library does without a posixrules file.
  static std::optional<PosixTimeZone> read(std::string_view text);
  // That offset all year, in seconds east of UTC.
  static PosixTimeZone fixed(int offsetSeconds);

  // Seconds east of UTC at `utcSeconds` since the epoch.
  int offsetAt(std::int64_t utcSeconds) const;
};

}  // namespace bv
