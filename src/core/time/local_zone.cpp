#include "core/time/local_zone.h"

#include <unicode/basictz.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>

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

// A POSIX TZ value read left to right; every step answers false on a fault.
class PosixReader {
 public:
  explicit PosixReader(std::string_view text) : text_(text) {}

  bool done() const { return at_ == text_.size(); }
  bool take(char c) {
    if (done() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // "<+0530>" or three or more letters.
  bool name() {
    if (take('<')) {
      const std::size_t close = text_.find('>', at_);
      if (close == std::string_view::npos || close == at_) return false;
      at_ = close + 1;
      return true;
    }
    std::size_t letters = 0;
    while (!done() && ((text_[at_] >= 'A' && text_[at_] <= 'Z') || (text_[at_] >= 'a' && text_[at_] <= 'z'))) {
      ++at_;
      ++letters;
    }
    return letters >= 3;
  }

  // [+-]h[h][:mm[:ss]] in seconds, with its sign as written.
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
      int digits = 0;
      int value = 0;
      while (!done() && text_[at_] >= '0' && text_[at_] <= '9' && digits < 2) {
        value = value * 10 + (text_[at_++] - '0');
        ++digits;
      }
      if (digits == 0 || (part > 0 && (digits != 2 || value > 59))) return false;
      parts[part] = value;
    }
    if (parts[0] > maxHours) return false;
    seconds = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return true;
  }

  // Mm.w.d[/time]: month 1–12, week 1–5 (5 the last), weekday 0–6 (Sunday 0).
  bool rule(int& month, int& week, int& weekday, int& seconds) {
    if (!take('M') || !number(month, 1, 12) || !take('.') || !number(week, 1, 5) || !take('.') ||
        !number(weekday, 0, 6)) {
      return false;
    }
    seconds = 2 * 3600;
    return !take('/') || duration(seconds, 24);
  }

  bool startsDigitOrSign() const {
    return !done() && (text_[at_] == '+' || text_[at_] == '-' || (text_[at_] >= '0' && text_[at_] <= '9'));
  }

 private:
  bool number(int& value, int low, int high) {
    int digits = 0;
    value = 0;
    while (!done() && text_[at_] >= '0' && text_[at_] <= '9' && digits < 2) {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    return digits > 0 && value >= low && value <= high;
  }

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

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// POSIX counts offsets west of UTC: "UTC-3" is three hours east. A summer
// time without rules follows the rules glibc assumes (the United States').
std::unique_ptr<icu::TimeZone> posixZone(std::string_view text) {
  PosixReader reader(text);
  int standard = 0;
  if (!reader.name() || !reader.duration(standard, 24)) return nullptr;
  if (reader.done()) return std::make_unique<icu::SimpleTimeZone>(-standard * 1000, unicode(fixedName(-standard)));
  if (!reader.name()) return nullptr;
  int summer = standard - 3600;
  if (reader.startsDigitOrSign() && !reader.duration(summer, 24)) return nullptr;
  int rules[2][4] = {{3, 2, 0, 7200}, {11, 1, 0, 7200}};
  if (reader.take(',')) {
    if (!reader.rule(rules[0][0], rules[0][1], rules[0][2], rules[0][3]) || !reader.take(',') ||
        !reader.rule(rules[1][0], rules[1][1], rules[1][2], rules[1][3])) {
      return nullptr;
    }
  }
  if (!reader.done() || summer == standard) return nullptr;
  const auto week = [](int w) { return static_cast<int8_t>(w == 5 ? -1 : w); };
  UErrorCode status = U_ZERO_ERROR;
  auto zone = std::make_unique<icu::SimpleTimeZone>(
      -standard * 1000, unicode(text), static_cast<int8_t>(rules[0][0] - 1), week(rules[0][1]),
      static_cast<int8_t>(rules[0][2] + 1), rules[0][3] * 1000, static_cast<int8_t>(rules[1][0] - 1), week(rules[1][1]),
      static_cast<int8_t>(rules[1][2] + 1), rules[1][3] * 1000, (standard - summer) * 1000, status);
  if (U_FAILURE(status)) return nullptr;
  return zone;
}

// ICU's own name of a fixed offset: "GMT+05:30", exactly so.
bool isICUOffsetName(std::string_view id) {
  if (id.size() != 9 || !id.starts_with("GMT") || (id[3] != '+' && id[3] != '-') || id[6] != ':') return false;
  for (const std::size_t i : {4, 5, 7, 8}) {
    if (id[i] < '0' || id[i] > '9') return false;
  }
  return true;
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
  if (isICUOffsetName(identifier)) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    if (*zone != icu::TimeZone::getUnknown()) return LocalZone(std::string(identifier), std::move(zone));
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
  auto zone = std::make_unique<icu::SimpleTimeZone>(offsetSeconds * 1000, unicode(name));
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
