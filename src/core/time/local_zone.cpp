#include "core/time/local_zone.h"

#include <unicode/basictz.h>
#include <unicode/dtrule.h>
#include <unicode/rbtz.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>
#include <unicode/ucal.h>

#include <chrono>
#include <cstdio>

namespace bv {

namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;

std::int64_t millisOf(Date instant) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
}

Date dateOf(std::int64_t millis) { return Date(std::chrono::milliseconds(millis)); }

// Milliseconds of a wall-clock time counted as if it were UTC.
std::int64_t localMillis(const WallClock& t) {
  using namespace std::chrono;
  const sys_days day{year{t.year} / month{static_cast<unsigned>(t.month)} / 1};
  // Days past the end of a month run on, so an invalid date is caught by the
  // round trip of exists().
  const std::int64_t days = day.time_since_epoch().count() + t.day - 1;
  return days * kMillisPerDay + ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000;
}

// A POSIX TZ value read left to right (RFC 8536's extended form); every
// step answers false on a fault.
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
      while (!done() && (isLetter(text_[at_]) || (text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '+' ||
                         text_[at_] == '-')) {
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

  // When a change happens: Mm.w.d (month 1–12, week 1–5 with 5 the last,
  // weekday 0–6 from Sunday), Jn (day 1–365, never counting 29 February)
  // or n (day 0–365, counting it); then /time, 02:00 when absent.
  bool rule(icu::DateTimeRule*& out) {
    int month = 0;
    int week = 0;
    int weekday = 0;
    int day = 0;
    enum { byWeek, julian, zeroBased } form = byWeek;
    if (take('M')) {
      if (!number(month, 1, 12, 2) || !take('.') || !number(week, 1, 5, 1) || !take('.') || !number(weekday, 0, 6, 1)) {
        return false;
      }
    } else if (take('J')) {
      form = julian;
      if (!number(day, 1, 365, 3)) return false;
    } else {
      form = zeroBased;
      if (!number(day, 0, 365, 3)) return false;
    }
    int seconds = 2 * 3600;
    if (take('/') && !duration(seconds, 167)) return false;
    const int millis = seconds * 1000;
    constexpr auto wall = icu::DateTimeRule::WALL_TIME;
    switch (form) {
      case byWeek: out = new icu::DateTimeRule(month - 1, week == 5 ? -1 : week, weekday + 1, millis, wall); break;
      case julian: {
        // The day of a year without 29 February, which every year has.
        static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int m = 0;
        while (day > kMonthDays[m]) day -= kMonthDays[m++];
        out = new icu::DateTimeRule(m, day, millis, wall);
        break;
      }
      case zeroBased:
        // Counted on from 1 January, which ICU takes as it stands.
        out = new icu::DateTimeRule(UCAL_JANUARY, day + 1, millis, wall);
        break;
    }
    return true;
  }

  bool startsDigitOrSign() const {
    return !done() && (text_[at_] == '+' || text_[at_] == '-' || (text_[at_] >= '0' && text_[at_] <= '9'));
  }

 private:
  // A number of minDigits to maxDigits digits, not followed by another.
  bool number(int& value, int low, int high, int maxDigits, int minDigits = 1) {
    int digits = 0;
    value = 0;
    while (!done() && text_[at_] >= '0' && text_[at_] <= '9' && digits < maxDigits) {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    return digits >= minDigits && value >= low && value <= high && (done() || text_[at_] < '0' || text_[at_] > '9');
  }

  static bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::string fixedName(int offsetSeconds) {
  if (offsetSeconds == 0) return "UTC";
  const int magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char buffer[32];
  if (magnitude % 60 != 0) {
    std::snprintf(buffer, sizeof buffer, "GMT%c%02d:%02d:%02d", offsetSeconds < 0 ? '-' : '+', magnitude / 3600,
                  magnitude / 60 % 60, magnitude % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "GMT%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', magnitude / 3600,
                  magnitude / 60 % 60);
  }
  return buffer;
}

// The offset east of UTC that fixedName wrote ("GMT+05:30", "GMT-00:30:15",
// up to 24 hours), read back exactly: ICU's own reading stops at 23 hours
// and knows no seconds, and POSIX would take it for west.
std::optional<int> fixedOffset(std::string_view id) {
  if ((id.size() != 9 && id.size() != 12) || !id.starts_with("GMT") || (id[3] != '+' && id[3] != '-')) {
    return std::nullopt;
  }
  int parts[3] = {0, 0, 0};
  for (std::size_t part = 0; 4 + part * 3 < id.size(); ++part) {
    const std::size_t at = 4 + part * 3;
    if ((part > 0 && id[at - 1] != ':') || id[at] < '0' || id[at] > '9' || id[at + 1] < '0' || id[at + 1] > '9') {
      return std::nullopt;
    }
    parts[part] = (id[at] - '0') * 10 + (id[at + 1] - '0');
  }
  if (parts[0] > 24 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  const int magnitude = parts[0] * 3600 + parts[1] * 60 + parts[2];
  return id[3] == '-' ? -magnitude : magnitude;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::unique_ptr<icu::TimeZone> fixedZone(int offsetSeconds, std::string_view name) {
  return std::make_unique<icu::SimpleTimeZone>(offsetSeconds * 1000, unicode(name));
}

// POSIX counts offsets west of UTC: "UTC-3" is three hours east. A summer
// time without rules follows the rules glibc assumes (the United States').
// The rules go to ICU as they are written, times past a day and before it
// and summer times behind standard time included, which only its general
// rule-based zone takes.
std::unique_ptr<icu::TimeZone> posixZone(std::string_view text) {
  PosixReader reader(text);
  int standard = 0;
  if (!reader.name() || !reader.duration(standard, 24)) return nullptr;
  if (reader.done()) return fixedZone(-standard, fixedName(-standard));
  if (!reader.name()) return nullptr;
  int summer = standard - 3600;
  if (reader.startsDigitOrSign() && !reader.duration(summer, 24)) return nullptr;
  icu::DateTimeRule* rules[2] = {nullptr, nullptr};
  const auto dropRules = [&] {
    delete rules[0];
    delete rules[1];
  };
  if (reader.take(',')) {
    if (!reader.rule(rules[0]) || !reader.take(',') || !reader.rule(rules[1]) || !reader.done()) {
      dropRules();
      return nullptr;
    }
  } else if (!reader.done()) {
    return nullptr;
  } else {
    rules[0] = new icu::DateTimeRule(UCAL_MARCH, 2, UCAL_SUNDAY, 7'200'000, icu::DateTimeRule::WALL_TIME);
    rules[1] = new icu::DateTimeRule(UCAL_NOVEMBER, 1, UCAL_SUNDAY, 7'200'000, icu::DateTimeRule::WALL_TIME);
  }
  if (summer == standard) {
    dropRules();
    return fixedZone(-standard, fixedName(-standard));
  }
  const icu::UnicodeString name = unicode(text);
  const int32_t raw = -standard * 1000;
  const int32_t saving = (standard - summer) * 1000;
  auto zone = std::make_unique<icu::RuleBasedTimeZone>(name, new icu::InitialTimeZoneRule(name, raw, 0));
  UErrorCode status = U_ZERO_ERROR;
  // The rules hold for every year, as POSIX has them.
  zone->addTransitionRule(
      new icu::AnnualTimeZoneRule(name, raw, saving, rules[0], 1, icu::AnnualTimeZoneRule::MAX_YEAR), status);
  zone->addTransitionRule(new icu::AnnualTimeZoneRule(name, raw, 0, rules[1], 1, icu::AnnualTimeZoneRule::MAX_YEAR),
                          status);
  zone->complete(status);
  if (U_FAILURE(status)) return nullptr;
  return zone;
}

}  // namespace

LocalZone::LocalZone(std::string identifier, std::unique_ptr<icu::TimeZone> zone)
    : identifier_(std::move(identifier)), zone_(std::move(zone)) {}

LocalZone::LocalZone(const LocalZone& other) : identifier_(other.identifier_), zone_(other.zone_->clone()) {}

LocalZone& LocalZone::operator=(const LocalZone& other) {
  if (this != &other) {
    identifier_ = other.identifier_;
    zone_.reset(other.zone_->clone());
  }
  return *this;
}

LocalZone::LocalZone(LocalZone&&) noexcept = default;
LocalZone& LocalZone::operator=(LocalZone&&) noexcept = default;
LocalZone::~LocalZone() = default;

std::optional<LocalZone> LocalZone::named(std::string_view identifier) {
  if (identifier.empty()) return std::nullopt;
  const icu::UnicodeString id = unicode(identifier);
  if (const auto offset = fixedOffset(identifier)) {
    return LocalZone(std::string(identifier), fixedZone(*offset, identifier));
  }
  // Only the database's own names: ICU would read "GMT-3" its way round.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString canonical;
  UBool system = false;
  icu::TimeZone::getCanonicalID(id, canonical, system, status);
  if (U_SUCCESS(status) && system) {
    return LocalZone(std::string(identifier), std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(id)));
  }
  if (auto zone = posixZone(identifier)) {
    // A fixed offset goes by ICU's name, which every reader takes the same way.
    std::string name = zone->useDaylightTime() ? std::string(identifier) : fixedName(zone->getRawOffset() / 1000);
    return LocalZone(std::move(name), std::move(zone));
  }
  return std::nullopt;
}

LocalZone LocalZone::fixed(int offsetSeconds) {
  std::string name = fixedName(offsetSeconds);
  auto zone = fixedZone(offsetSeconds, name);
  return LocalZone(std::move(name), std::move(zone));
}

int LocalZone::offsetAt(Date instant) const {
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone_->getOffset(static_cast<UDate>(millisOf(instant)), false, raw, dst, status);
  return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

WallClock LocalZone::wallClock(Date instant) const {
  using namespace std::chrono;
  const std::int64_t local = millisOf(instant) + static_cast<std::int64_t>(offsetAt(instant)) * 1000;
  const std::int64_t days = local >= 0 ? local / kMillisPerDay : -((-local + kMillisPerDay - 1) / kMillisPerDay);
  const std::int64_t ofDay = (local - days * kMillisPerDay) / 1000;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  return WallClock{static_cast<int>(date.year()),
                   static_cast<int>(static_cast<unsigned>(date.month())),
                   static_cast<int>(static_cast<unsigned>(date.day())),
                   static_cast<int>(ofDay / 3600),
                   static_cast<int>(ofDay / 60 % 60),
                   static_cast<int>(ofDay % 60)};
}

namespace {

// The zone's offset, in milliseconds, for a wall-clock time: a skipped time
// takes the offset before the change, a repeated one the pass `duplicated`.
int32_t offsetForLocal(const icu::TimeZone& zone, std::int64_t local, UTimeZoneLocalOption duplicated) {
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  if (const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&zone)) {
    basic->getOffsetFromLocal(static_cast<UDate>(local), UCAL_TZ_LOCAL_FORMER, duplicated, raw, dst, status);
  } else {
    zone.getOffset(static_cast<UDate>(local), true, raw, dst, status);
  }
  return U_SUCCESS(status) ? raw + dst : 0;
}

}  // namespace

Date LocalZone::instant(const WallClock& time) const {
  const std::int64_t local = localMillis(time);
  return dateOf(local - offsetForLocal(*zone_, local, UCAL_TZ_LOCAL_FORMER));
}

bool LocalZone::exists(const WallClock& time) const {
  if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour < 0 || time.hour > 23 ||
      time.minute < 0 || time.minute > 59 || time.second < 0 || time.second > 59) {
    return false;
  }
  return wallClock(instant(time)) == time;
}

bool LocalZone::repeats(const WallClock& time) const {
  const std::int64_t local = localMillis(time);
  return offsetForLocal(*zone_, local, UCAL_TZ_LOCAL_FORMER) != offsetForLocal(*zone_, local, UCAL_TZ_LOCAL_LATTER);
}

std::string offsetText(int offsetSeconds) {
  const int magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d:%02d", magnitude / 3600, magnitude / 60 % 60);
  return (offsetSeconds < 0 ? "\u2212" : "+") + std::string(digits);
}

}  // namespace bv
