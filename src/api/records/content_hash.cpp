/*
 * Builds the canonical text the content hash is taken over, and hashes it. Metrics are mapped to
 * ContentHashLine views, stable-sorted by key bytes, and written as six tab-separated fields per
 * line, with numbers formatted by canonicalNumber. Metrics with distinct keys therefore give the
 * same bytes in any input order. sha256Hex forwards to the crypto helper.
 */
#include "api/records/content_hash.h"

#include "core/crypto/sha256.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

namespace bv::ContentHash {

namespace {

constexpr char kTab = '\t';
constexpr char kLineFeed = '\n';

}  // namespace

std::string canonicalMetrics(std::vector<ContentHashLine> lines) {
  // string_view compares as unsigned bytes, so this is byte order, not collation.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ContentHashLine& a, const ContentHashLine& b) { return a.key < b.key; });
  std::string text;
  for (const ContentHashLine& line : lines) {
    text.append(line.key).push_back(kTab);
    text.append(line.unit).push_back(kTab);
    text.append(canonicalNumber(line.value)).push_back(kTab);
    text.append(line.observedAt).push_back(kTab);
    // An absent comparison leaves its field empty but keeps the tab. For example, key "rev", unit
    // "usd", value 12.5 and label "Revenue" with no comparison give
    // "rev\tusd\t12.5\t<observedAt>\t\tRevenue\n".
    if (line.comparison) text.append(canonicalNumber(*line.comparison));
    text.push_back(kTab);
    text.append(line.label).push_back(kLineFeed);
  }
  return text;
}

std::string canonicalMetrics(const std::vector<NormalizedMetric>& metrics) {
  // The lines' views point into `metrics`, which is held by reference until the text is built.
  return canonicalMetrics(metrics, [](const NormalizedMetric& m) {
    return ContentHashLine{m.key,
                           json::enumText(m.unit, kMetricUnitRawValues),
                           m.value,
                           m.observedAt,
                           m.comparison ? std::optional<double>(m.comparison->value) : std::nullopt,
                           m.label};
  });
}

std::string canonicalNumber(double value) {
  // The largest finite double has 309 integer digits; sign, period and six decimals fit too.
  std::array<char, 330> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 6);
  if (result.ec != std::errc{}) throw std::logic_error("canonical number does not fit its buffer");
  std::string text(buffer.data(), result.ptr);
  // Trims only when there is a period. For example, 1.5 prints as "1.500000" and becomes "1.5",
  // and 2.0 prints as "2.000000" and becomes "2".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // Catches negative zero and any negative value that rounds away to zero. For example, -0.0000001
  // prints as "-0.000000", trims to "-0" and ends as "0".
  if (text == "-0") text = "0";
  return text;
}

std::string sha256Hex(std::string_view bytes) { return bv::sha256Hex(bytes); }

}  // namespace bv::ContentHash
