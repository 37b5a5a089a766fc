/*
 * Builds plain-text pieces of the tray panel: section labels, the needs-you tooltip summary and
 * elapsed-time wording, each from its arguments alone with no state kept.
 */
#include "app/model/panel/panel_texts.h"

#include <chrono>
#include <cstdint>

#include "app/model/web/web_address.h"
#include "core/text/number_text.h"

namespace bv::panel_text {

std::string sectionLabel(std::string_view title) {
  std::string out(title);
  for (char& c : out) {
    // Only ASCII a to z change; every other byte, including those of multibyte UTF-8 characters,
    // is copied as it is.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string needsYouSummary(std::size_t stagedCaptures, std::size_t inputRequests) {
  const auto counted = [](std::size_t count, std::string_view one, std::string_view many) {
    return text::decimal(count) + std::string(count == 1 ? one : many);
  };
  std::string out;
  // A zero count leaves its phrase out, so both zero give an empty string; the separator goes in
  // only when both phrases are present.
  if (stagedCaptures > 0) out = counted(stagedCaptures, " capture to review", " captures to review");
  if (inputRequests > 0) {
    if (!out.empty()) out += " \u00B7 ";
    out += counted(inputRequests, " run waits for your input", " runs wait for your input");
  }
  return out;
}

std::string relativeTime(Date then, Date now) {
  using namespace std::chrono;
  const std::int64_t seconds = now > then ? duration_cast<std::chrono::seconds>(now - then).count() : 0;
  const auto count = [](std::int64_t n, std::string_view unit) { return text::decimal(n) + " " + std::string(unit); };
  if (seconds < 60) return count(seconds, "sec");
  if (seconds < 3600) return count(seconds / 60, "min") + ", " + count(seconds % 60, "sec");
  // Worked: 125 s gives "2 min, 5 sec" and 187200 s gives "2 days, 4 hr". The smaller unit is a
  // remainder, not rounded, and only "day" takes a plural.
  if (seconds < 86400) return count(seconds / 3600, "hr") + ", " + count(seconds % 3600 / 60, "min");
  const std::int64_t days = seconds / 86400;
  return count(days, days == 1 ? "day" : "days") + ", " + count(seconds % 86400 / 3600, "hr");
}

}  // namespace bv::panel_text
