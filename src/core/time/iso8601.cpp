/*
 * Reads and writes RFC 3339 timestamps as Date values. date() checks the fixed-width date and
 * time, reads each field by its position, then passes the rest to readFraction and then
 * readOffset. The fraction must be consumed first, because readOffset requires the offset to end
 * the text. string() turns a Date back into text through chrono's calendar types, writing each
 * field at fixed width and always ending with "Z".
 */
#include "core/time/iso8601.h"

#include <chrono>
#include <cstddef>

namespace bv::ISO8601Timestamp {

namespace {

using namespace std::chrono;

// "d" stands for one ASCII digit; every other character must appear as is.
constexpr std::string_view kDateTimeShape = "dddd-dd-ddTdd:dd:dd";
// Matched after readOffset has removed the sign.
constexpr std::string_view kOffsetShape = "dd:dd";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Only the first shape.size() characters are checked and anything after them is left to the
// caller, so "2024-01-02T03:04:05junk" passes here and fails later in readOffset.
bool hasShape(std::string_view text, std::string_view shape) {
  if (text.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? isDigit(text[i]) : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

// The number written by the digits text[from, from + count), already checked.
int number(std::string_view text, size_t from, size_t count) {
  int value = 0;
  // At most four digits are read, so the largest value, 9999, fits in an int.
  for (size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Reads ".ddd…" (one or more digits) as nanoseconds and consumes it; digits
// past the ninth only need to be digits. No fraction gives zero.
bool readFraction(std::string_view& rest, nanoseconds& fraction) {
  fraction = nanoseconds(0);
  if (rest.empty() || rest.front() != '.') return true;
  // digits starts at 1 to step over the dot; for ".5Z" it stops at 2, so count is 1.
  size_t digits = 1;
  while (digits < rest.size() && isDigit(rest[digits])) ++digits;
  const size_t count = digits - 1;
  // A dot with no digits after it, as in "12:00:00.Z", is rejected.
  if (count == 0) return false;
  long long nanos = 0;
  // Pads or cuts to exactly nine places: ".5" gives 500000000 and ".1234567891" gives 123456789.
  // All digits are still consumed below.
  for (size_t i = 1; i <= 9; ++i) nanos = nanos * 10 + (i <= count ? rest[i] - '0' : 0);
  fraction = nanoseconds(nanos);
  rest.remove_prefix(digits);
  return true;
}

// "Z" or a signed "HH:MM" that ends the text, as minutes east of UTC.
bool readOffset(std::string_view rest, minutes& offset) {
  if (rest == "Z") {
    offset = minutes(0);
    return true;
  }
  // An exact size of six means the offset must end the text, so "+05:30x" and "+5:30" both fail.
  if (rest.size() != 1 + kOffsetShape.size() || (rest[0] != '+' && rest[0] != '-')) return false;
  const bool west = rest[0] == '-';
  rest.remove_prefix(1);
  if (!hasShape(rest, kOffsetShape)) return false;
  const int offsetHours = number(rest, 0, 2);
  const int offsetMinutes = number(rest, 3, 2);
  if (offsetHours > 23 || offsetMinutes > 59) return false;
  offset = minutes(offsetHours * 60 + offsetMinutes);
  if (west) offset = -offset;
  return true;
}

// width is at most 4, the size of digits, and only the low width digits of value are written, so 7
// at width 2 gives "07".
void appendPadded(std::string& out, int value, size_t width) {
  char digits[4];
  for (size_t i = width; i-- > 0;) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, width);
}

}  // namespace

std::optional<Date> date(std::string_view text) {
  if (!hasShape(text, kDateTimeShape)) return std::nullopt;
  const year_month_day calendarDate{year(number(text, 0, 4)), month(static_cast<unsigned>(number(text, 5, 2))),
                                    day(static_cast<unsigned>(number(text, 8, 2)))};
  const int hour = number(text, 11, 2);
  const int minute = number(text, 14, 2);
  const int second = number(text, 17, 2);
  // calendarDate.ok() rejects dates such as 2023-02-29 and 2024-04-31.
  if (!calendarDate.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  std::string_view rest = text.substr(kDateTimeShape.size());
  nanoseconds fraction;
  minutes offset;
  if (!readFraction(rest, fraction) || !readOffset(rest, offset)) return std::nullopt;

  // Subtracting the offset turns local time into UTC, so 10:00:00+02:00 becomes 08:00:00Z.
  const sys_seconds whole = sys_days(calendarDate) + hours(hour) + minutes(minute) + seconds(second) - offset;
  // Years 0000–9999 reach beyond a nanosecond clock's range.
  const sys_seconds earliest = ceil<seconds>(Date::min());
  const sys_seconds latest = floor<seconds>(Date::max());
  // earliest is rounded up and latest down, and whole must stay strictly below latest. Then whole
  // plus a fraction under one second is still at most latest, which is within Date's range.
  if (whole < earliest || whole >= latest) return std::nullopt;
  return time_point_cast<Date::duration>(whole) + duration_cast<Date::duration>(fraction);
}

std::string string(Date date) {
  // floor rather than a cast, so an instant before 1970 goes to the earlier whole second instead
  // of rounding toward zero.
  const sys_seconds whole = floor<seconds>(date);
  // The time of day is then the remainder from midnight, which is always between 0 and 23:59:59.
  const sys_days midnight = floor<days>(whole);
  const year_month_day ymd{midnight};
  const hh_mm_ss time{whole - midnight};
  std::string out;
  out.reserve(20);
  appendPadded(out, static_cast<int>(ymd.year()), 4);
  out += '-';
  appendPadded(out, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
  out += '-';
  appendPadded(out, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
  out += 'T';
  appendPadded(out, static_cast<int>(time.hours().count()), 2);
  out += ':';
  appendPadded(out, static_cast<int>(time.minutes().count()), 2);
  out += ':';
  appendPadded(out, static_cast<int>(time.seconds().count()), 2);
  out += 'Z';
  return out;
}

}  // namespace bv::ISO8601Timestamp
