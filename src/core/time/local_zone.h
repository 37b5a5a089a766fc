#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

#include "core/time/date.h"
#include "core/time/posix_time_zone.h"

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace bv {

// A wall-clock time: a calendar date and a time of day, in no zone.
struct WallClock {
  int year = 0;
  int month = 0;  // 1–12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const WallClock&) const = default;
};

// A time zone and the one conversion between instants and wall clocks that
// the calendars, the reminders and their texts share. Made from an
// identifier: an IANA name ("Europe/Berlin"), the GMT name of a fixed offset
// ("GMT+05:30", "GMT-00:30:15", up to 24 hours east or west of UTC), or a
// POSIX TZ value ("<+0530>-05:30", "UTC-3", "CET-1CEST,M3.5.0,M10.5.0/3",
// west of UTC as POSIX counts; read as the C library reads it, see
// PosixTimeZone).
class LocalZone {
 public:
  // None when the identifier names no zone.
  static std::optional<LocalZone> named(std::string_view identifier);
  // A fixed offset, in seconds east of UTC, by its GMT name ("GMT+05:30",
  // with seconds where it has them; "UTC" for none), which reads back as it.
  static LocalZone fixed(int offsetSeconds);

  LocalZone(const LocalZone& other);
  LocalZone& operator=(const LocalZone& other);
  LocalZone(LocalZone&&) noexcept;
  LocalZone& operator=(LocalZone&&) noexcept;
  ~LocalZone();

  // The name it goes by: the identifier it was made from, but the GMT name
  // for a POSIX fixed offset ("UTC-3" goes by "GMT+03:00").
  const std::string& identifier() const { return identifier_; }

  // Seconds east of UTC at that instant.
  int offsetAt(Date instant) const;
  WallClock wallClock(Date instant) const;
  // The instant of a wall-clock time; in an hour that comes twice, its first
  // pass. A time that a change skips reads as the same time after the gap
  // (02:30 on the change to summer time is 03:30).
  Date instant(const WallClock& time) const;
  // Whether the time exists exactly so: a valid date and time, not skipped.
  bool exists(const WallClock& time) const;
  // Whether the time comes twice (the hour repeated when summer time ends).
  bool repeats(const WallClock& time) const;

 private:
  LocalZone(std::string identifier, std::unique_ptr<icu::TimeZone> zone);
  LocalZone(std::string identifier, PosixTimeZone rules);
  // The offset, in seconds, for a wall-clock time counted as UTC: a skipped
  // time takes the offset before the change, a repeated one its first pass
  // (or its second, `later`).
  int offsetForLocal(std::int64_t localSeconds, bool later) const;

  std::string identifier_;
  // A zone of the database; else a POSIX value (a fixed offset included).
  std::unique_ptr<icu::TimeZone> zone_;
  PosixTimeZone rules_;
};

// The offset as people read it: "+05:30", "−04:00" (with the minus sign
// U+2212), "+00:00".
std::string offsetText(int offsetSeconds);

}  // namespace bv
