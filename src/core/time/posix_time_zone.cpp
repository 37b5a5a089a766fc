#include "core/time/posix_time_zone.h"

#include <chrono>

namespace bv {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// The value read left to right (RFC 8536's extended form); every step
// answers false on a fault.
class PosixReader {
 public:
  explicit PosixReader(std::string_view text) : text_(text) {}

  bool done() const { return at_ == text_.size(); }
  bool take(char c) {
    if (done() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // "<+0530>" (three or more letters, digits and signs) or three or more
  // letters; nothing else, as the C library has it, so that no control
  // character reaches a zone's name.
  bool name() {
    if (take('<')) {
      const std::size_t start = at_;
      while (!done() && (isLetter(text_[at_]) || isDigit(text_[at_]) || text_[at_] == '+' || text_[at_] == '-')) {
        ++at_;
      }
      return at_ - start >= 3 && take('>');
    }
    std::size_t letters = 0;
    while (!done() && isLetter(text_[at_])) {
      ++at_;
      ++letters;
    }
    return letters >= 3;
  }

  // [+-]h[hh][:mm[:ss]] in seconds, with its sign as written: an offset (at
  // most 24 hours, two digits) or a rule's time (at most 167, three).
  bool duration(int& seconds, int maxHours) {
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    int parts[3] = {0, 0, 0};
    for (int part = 0; part < 3; ++part) {
      if (part > 0 && !take(':')) break;
      // Minutes and seconds take two digits each.
      const int maxDigits = part > 0 ? 2 : maxHours > 99 ? 3 : 2;
      if (!number(parts[part], 0, part == 0 ? maxHours : 59, maxDigits, part > 0 ? 2 : 1)) return false;
    }
    seconds = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return true;
  }

  // Mm.w.d, Jn or n, then /time (02:00 when absent).
  bool change(PosixTimeZone::Change& out) {
    using Form = PosixTimeZone::Change::Form;
    if (take('M')) {
      out.form = Form::monthWeekDay;
      if (!number(out.month, 1, 12, 2) || !take('.') || !number(out.week, 1, 5, 1) || !take('.') ||
          !number(out.weekday, 0, 6, 1)) {
        return false;
      }
    } else if (take('J')) {
      out.form = Form::julian;
      if (!number(out.day, 1, 365, 3)) return false;
    } else {
      out.form = Form::zeroBased;
      if (!number(out.day, 0, 365, 3)) return false;
    }
    return !take('/') || duration(out.seconds, 167);
  }

  bool startsDigitOrSign() const { return !done() && (text_[at_] == '+' || text_[at_] == '-' || isDigit(text_[at_])); }

 private:
  // A number of minDigits to maxDigits digits, not followed by another.
  bool number(int& value, int low, int high, int maxDigits, int minDigits = 1) {
    int digits = 0;
    value = 0;
    while (!done() && isDigit(text_[at_]) && digits < maxDigits) {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    return digits >= minDigits && value >= low && value <= high && (done() || !isDigit(text_[at_]));
  }

  static bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool isLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::int64_t daysSinceEpoch(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / month / day}.time_since_epoch().count();
}

// The day of the change in that year, in days since the epoch.
std::int64_t dayOfChange(const PosixTimeZone::Change& change, int year) {
  using Form = PosixTimeZone::Change::Form;
  const std::int64_t newYear = daysSinceEpoch(year, 1, 1);
  switch (change.form) {
    case Form::julian:
      // J60 is 1 March, in leap years too.
      return newYear + change.day - 1 + (change.day >= 60 && isLeap(year) ? 1 : 0);
    case Form::zeroBased: return newYear + change.day;
    case Form::monthWeekDay: break;
  }
  using namespace std::chrono;
  const sys_days first{std::chrono::year{year} / static_cast<unsigned>(change.month) / 1};
  const int firstWeekday = static_cast<int>(weekday{first}.c_encoding());
  const int length = static_cast<int>(
      static_cast<unsigned>((std::chrono::year{year} / static_cast<unsigned>(change.month) / last).day()));
  int dayOfMonth = (change.weekday - firstWeekday + 7) % 7;
  for (int week = 1; week < change.week && dayOfMonth + 7 < length; ++week) dayOfMonth += 7;
  return first.time_since_epoch().count() + dayOfMonth;
}

// The instant of the change in that year, its time read on the clock of
// `offset`.
std::int64_t changeIn(const PosixTimeZone::Change& change, int offset, int year) {
  return dayOfChange(change, year) * kSecondsPerDay + change.seconds - offset;
}

int utcYear(std::int64_t utcSeconds) {
  using namespace std::chrono;
  const std::int64_t days =
      utcSeconds >= 0 ? utcSeconds / kSecondsPerDay : -((-utcSeconds + kSecondsPerDay - 1) / kSecondsPerDay);
  return static_cast<int>(year_month_day{sys_days{std::chrono::days{days}}}.year());
}

}  // namespace

std::optional<PosixTimeZone> PosixTimeZone::read(std::string_view text) {
  PosixReader reader(text);
  PosixTimeZone zone;
  int standard = 0;
  if (!reader.name() || !reader.duration(standard, 24)) return std::nullopt;
  // POSIX counts west of UTC.
  zone.standardOffset = -standard;
  zone.summerOffset = zone.standardOffset;
  if (reader.done()) return zone;
  if (!reader.name()) return std::nullopt;
  int summer = standard - 3600;
  if (reader.startsDigitOrSign() && !reader.duration(summer, 24)) return std::nullopt;
  Changes changes;
  if (reader.take(',')) {
    if (!reader.change(changes.start) || !reader.take(',') || !reader.change(changes.end) || !reader.done()) {
      return std::nullopt;
    }
  } else if (!reader.done()) {
    return std::nullopt;
  } else {
    // The second Sunday of March to the first of November, at 02:00.
    changes.start.month = 3;
    changes.start.week = 2;
    changes.end.month = 11;
  }
  zone.summerOffset = -summer;
  if (zone.summerOffset != zone.standardOffset) zone.changes = changes;
  return zone;
}

PosixTimeZone PosixTimeZone::fixed(int offsetSeconds) {
  PosixTimeZone zone;
  zone.standardOffset = zone.summerOffset = offsetSeconds;
  return zone;
}

int PosixTimeZone::offsetAt(std::int64_t utcSeconds) const {
  if (!changes) return standardOffset;
  const int year = utcYear(utcSeconds);
  const std::int64_t start = changeIn(changes->start, standardOffset, year);
  const std::int64_t end = changeIn(changes->end, summerOffset, year);
  const bool summer = start > end ? utcSeconds < end || utcSeconds >= start : utcSeconds >= start && utcSeconds < end;
  return summer ? summerOffset : standardOffset;
}

}  // namespace bv
