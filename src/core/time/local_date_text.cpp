#include "core/time/local_date_text.h"

#include "core/time/host_time_zone.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace bv {

namespace {

std::string_view userTimeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return {};
}

// Where ICU has no formatter: the instant in UTC, as machines write it.
std::string utcText(Date date) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm parts{};
  char text[32] = {};
  if (!::gmtime_r(&seconds, &parts) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) return {};
  return text;
}

}  // namespace

std::string localDateTimeText(Date date, std::string_view localeName, const LocalZone& zone) {
  // ICU reads a POSIX name once its charset and modifier are canonicalized
  // away ("de_DE.UTF-8" is "de_DE").
  const icu::Locale locale = icu::Locale::createCanonical(std::string(localeName).c_str());
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
  if (!format) return utcText(date);
  // The offset at that instant as a fixed zone: the formatter shows exactly
  // the wall clock the app's zone gives, whatever ICU would make of its name.
  format->adoptTimeZone(
      new icu::SimpleTimeZone(zone.offsetAt(date) * 1000, icu::UnicodeString::fromUTF8(zone.identifier())));
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  icu::UnicodeString text;
  format->format(static_cast<UDate>(millis), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string localDateTimeText(Date date) {
  const LocalZone zone = LocalZone::named(hostTimeZoneQuietly(processTimeZoneSources())).value_or(LocalZone::fixed(0));
  return localDateTimeText(date, userTimeLocaleName(), zone);
}

}  // namespace bv
