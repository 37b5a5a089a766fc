/*
 * Holds a time zone either as an ICU database zone in zone_ or as PosixTimeZone rules in rules_,
 * and sends each conversion to whichever of the two is set. named() tries, in order, the GMT name
 * that fixedName writes, ICU's system IDs, and then a POSIX value. Going from an instant to a wall
 * clock runs through offsetAt. Going from a wall clock to an instant runs through localMillis and
 * offsetForLocal, and exists() checks a wall clock by converting it there and back. Copying clones
 * the ICU zone, so every LocalZone owns its own.
 */
#include "core/time/local_zone.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>

#include <algorithm>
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
  // For example, 1970-01-02 01:00:00 gives one day, 86,400,000, plus one hour, 3,600,000.
  return days * kMillisPerDay + ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000;
}

// Seconds appear only when the offset is not a whole number of minutes: 19800 gives "GMT+05:30"
// and -1815 gives "GMT-00:30:15".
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
  // The two allowed sizes are those of "GMT+HH:MM" and "GMT+HH:MM:SS".
  if ((id.size() != 9 && id.size() != 12) || !id.starts_with("GMT") || (id[3] != '+' && id[3] != '-')) {
    return std::nullopt;
  }
  int parts[3] = {0, 0, 0};
  // The parts start at 4, 7 and 10. Each must be two digits, and every part after the first must
  // follow a colon.
  for (std::size_t part = 0; 4 + part * 3 < id.size(); ++part) {
    const std::size_t at = 4 + part * 3;
    if ((part > 0 && id[at - 1] != ':') || id[at] < '0' || id[at] > '9' || id[at + 1] < '0' || id[at + 1] > '9') {
      return std::nullopt;
    }
    parts[part] = (id[at] - '0') * 10 + (id[at + 1] - '0');
  }
  // An hour of 24 is accepted so that fixedName's output for a full day's offset reads back.
  if (parts[0] > 24 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  const int magnitude = parts[0] * 3600 + parts[1] * 60 + parts[2];
  return id[3] == '-' ? -magnitude : magnitude;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

LocalZone::LocalZone(std::string identifier, std::unique_ptr<icu::TimeZone> zone)
    : identifier_(std::move(identifier)), zone_(std::move(zone)) {}

LocalZone::LocalZone(std::string identifier, PosixTimeZone rules)
    : identifier_(std::move(identifier)), rules_(std::move(rules)) {}

// unique_ptr cannot be shared, so the copy clones the ICU zone and gets one of its own.
LocalZone::LocalZone(const LocalZone& other)
    : identifier_(other.identifier_), zone_(other.zone_ ? other.zone_->clone() : nullptr), rules_(other.rules_) {}

LocalZone& LocalZone::operator=(const LocalZone& other) {
  if (this != &other) {
    identifier_ = other.identifier_;
    zone_.reset(other.zone_ ? other.zone_->clone() : nullptr);
    rules_ = other.rules_;
  }
  return *this;
}

LocalZone::LocalZone(LocalZone&&) noexcept = default;
LocalZone& LocalZone::operator=(LocalZone&&) noexcept = default;
LocalZone::~LocalZone() = default;

std::optional<LocalZone> LocalZone::named(std::string_view identifier) {
  // An empty identifier is rejected before ICU sees it.
  if (identifier.empty()) return std::nullopt;
  const icu::UnicodeString id = unicode(identifier);
  // GMT names are tried first so that their exact offset, including seconds or 24 hours, and the
  // name itself are kept.
  if (const auto offset = fixedOffset(identifier)) {
    return LocalZone(std::string(identifier), PosixTimeZone::fixed(*offset));
  }
  // Only the database's own names: ICU would read "GMT-3" its way round.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString canonical;
  UBool system = false;
  // getCanonicalID sets system only for IDs in ICU's zone database.
  icu::TimeZone::getCanonicalID(id, canonical, system, status);
  if (U_SUCCESS(status) && system) {
    return LocalZone(std::string(identifier), std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(id)));
  }
  if (auto rules = PosixTimeZone::read(identifier)) {
    // A fixed offset goes by ICU's name, which every reader takes the same way.
    std::string name = rules->changes ? std::string(identifier) : fixedName(rules->standardOffset);
    return LocalZone(std::move(name), std::move(*rules));
  }
  return std::nullopt;
}

LocalZone LocalZone::fixed(int offsetSeconds) {
  return LocalZone(fixedName(offsetSeconds), PosixTimeZone::fixed(offsetSeconds));
}

int LocalZone::offsetAt(Date instant) const {
  if (!zone_) {
    const std::int64_t millis = millisOf(instant);
    // Rounds toward negative infinity, so -1 ms counts as second -1, not 0.
    return rules_.offsetAt(millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000));
  }
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone_->getOffset(static_cast<UDate>(millisOf(instant)), false, raw, dst, status);
  // ICU gives raw and dst in milliseconds, and their sum divided by 1000 is seconds east. If ICU
  // fails, the offset is 0.
  return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

WallClock LocalZone::wallClock(Date instant) const {
  using namespace std::chrono;
  const std::int64_t local = millisOf(instant) + static_cast<std::int64_t>(offsetAt(instant)) * 1000;
  // Floor division, so local = -1 ms falls on day -1 (1969-12-31) with ofDay 86399.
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

int LocalZone::offsetForLocal(std::int64_t localSeconds, bool later) const {
  if (zone_) {
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    const auto local = static_cast<UDate>(localSeconds * 1000);
    const UTimeZoneLocalOption duplicated = later ? UCAL_TZ_LOCAL_LATTER : UCAL_TZ_LOCAL_FORMER;
    // Only BasicTimeZone lets the caller pick the pass for a repeated time. Skipped times take the
    // offset before the change, so 02:30 in the gap reads as 03:30. Other zones fall back to
    // getOffset, with true meaning the time given is local.
    if (const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone_.get())) {
      basic->getOffsetFromLocal(local, UCAL_TZ_LOCAL_FORMER, duplicated, raw, dst, status);
    } else {
      zone_->getOffset(local, true, raw, dst, status);
    }
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
  }
  // Each offset the rules know that reads the time back; the larger offset
  // gives the earlier instant.
  const int high = std::max(rules_.standardOffset, rules_.summerOffset);
  const int low = std::min(rules_.standardOffset, rules_.summerOffset);
  const bool highFits = rules_.offsetAt(localSeconds - high) == high;
  const bool lowFits = rules_.offsetAt(localSeconds - low) == low;
  // For example, with rules of 3600 and 7200, the repeated 02:30 at the end of summer time reads
  // back under both offsets, as 00:30 and as 01:30 UTC. The first pass is 00:30 UTC, from the
  // larger offset.
  if (highFits && lowFits) return later ? low : high;
  if (highFits) return high;
  // For the skipped 02:30 at the start of summer time, neither offset reads back. Subtracting high
  // gives 00:30 UTC, where the offset is still 3600, and that offset puts the instant at 01:30
  // UTC, which is 03:30 on the new clock.
  if (lowFits) return low;
  // Skipped: the offset in force before the gap.
  return rules_.offsetAt(localSeconds - high);
}

Date LocalZone::instant(const WallClock& time) const {
  const std::int64_t local = localMillis(time);
  // This always takes the first pass of a repeated time, since later is false.
  return dateOf(local - offsetForLocal(local / 1000, false) * 1000LL);
}

bool LocalZone::exists(const WallClock& time) const {
  // Fields out of range are rejected before the round trip builds a date from them.
  if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour < 0 || time.hour > 23 ||
      time.minute < 0 || time.minute > 59 || time.second < 0 || time.second > 59) {
    return false;
  }
  // The round trip turns a skipped 02:30 into 03:30 and April 31 into May 1, so either one
  // compares unequal.
  return wallClock(instant(time)) == time;
}

bool LocalZone::repeats(const WallClock& time) const {
  const std::int64_t local = localMillis(time) / 1000;
  // The two answers differ only where both offsets read the time back, which is the repeated hour.
  return offsetForLocal(local, false) != offsetForLocal(local, true);
}

std::string offsetText(int offsetSeconds) {
  const int magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02d:%02d", magnitude / 3600, magnitude / 60 % 60);
  // Seconds of the offset are dropped, so -1815 gives "−00:30".
  return (offsetSeconds < 0 ? "\u2212" : "+") + std::string(digits);
}

}  // namespace bv
