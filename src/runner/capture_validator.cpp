/*
 * Checks a confirmed capture against fixed rules. Too many metrics is refused at once; otherwise
 * every failing path is collected in check order and thrown together as one invalid rejection. On
 * success it returns the metrics with trimmed labels. isAllowedOrigin is shared with the tab
 * source check.
 */
#include "runner/capture_validator.h"

#include <cmath>
#include <string>

#include "core/net/url_parts.h"
#include "core/text/case.h"
#include "core/text/graphemes.h"
#include "core/text/number_text.h"
#include "core/text/regex.h"
#include "core/text/trim.h"
#include "runner/capture_rejection.h"

namespace bv::CaptureValidator {
namespace {

// Lengths are counted in graphemes, so a character built from several code points counts as one.
constexpr std::size_t kMaxLabelLength = 80;
constexpr std::size_t kMaxSourceLabelLength = 120;
constexpr double kValueLimit = 1e15;

// Compiled once; each must match the whole text.
struct Patterns {
  // A lowercase letter followed by 1 to 47 letters, digits or underscores, so 2 to 48 characters
  // in all.
  text::Regex metricKey{"^[a-z][a-z0-9_]{1,47}$"};
  text::Regex adapterId{"^[a-z0-9_.-]{2,48}$"};
  // Must start with a slash and contain no query or fragment marker.
  text::Regex path{"^\\/[^?#]*$"};
  // A date and time to the second, with an optional fraction and either Z or a ±hh:mm offset.
  text::Regex isoOffset{"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"};
  text::Regex labelChars{"^[^\\t\\n\\r]+$"};
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// A whole-text match: ICU's "$" alone would also match before a final line break.
bool matches(std::string_view value, const text::Regex& regex) { return regex.fullMatch(value); }

bool longerThan(std::string_view text, std::size_t characters) { return text::graphemeCount(text) > characters; }

std::string metricPrefix(std::size_t index) { return "fields[" + text::decimal(index) + "]"; }

// A local source fails if it claims the tab kind, or if its label is blank after trimming or
// longer than 120 graphemes. The length is measured on the untrimmed label.
void checkSource(const CaptureSource& source, std::vector<std::string>& failing) {
  if (const CaptureSource::Local* local = source.asLocal()) {
    if (local->kind == CaptureKind::chromeTab) failing.emplace_back("kind");
    if (text::trimWhitespace(local->label).empty() || longerThan(local->label, kMaxSourceLabelLength)) {
      failing.emplace_back("sourceLabel");
    }
    return;
  }
  // Any source that is not local is taken to be a tab.
  const CaptureSource::Tab& tab = *source.asTab();
  if (!isAllowedOrigin(tab.origin)) failing.emplace_back("origin");
  if (!matches(tab.path, patterns().path)) failing.emplace_back("path");
}

// Failures are named under the metric's index, e.g. fields[2].key. The returned copy carries the
// trimmed label.
NormalizedMetric checkMetric(const NormalizedMetric& metric, std::size_t index, std::vector<std::string>& failing) {
  const std::string prefix = metricPrefix(index);
  if (!matches(metric.key, patterns().metricKey)) failing.push_back(prefix + ".key");
  // Line breaks are not trimmed, so a label that ends in one still fails.
  std::string label = text::trimWhitespace(metric.label);
  if (label.empty() || longerThan(label, kMaxLabelLength) || !matches(label, patterns().labelChars)) {
    failing.push_back(prefix + ".label");
  }
  // The value must be finite and strictly under 1e15 in magnitude. A comparison value only has to
  // be finite.
  if (!std::isfinite(metric.value) || std::fabs(metric.value) >= kValueLimit) failing.push_back(prefix + ".value");
  if (!matches(metric.observedAt, patterns().isoOffset)) failing.push_back(prefix + ".observedAt");
  if (metric.comparison) {
    if (!std::isfinite(metric.comparison->value)) failing.push_back(prefix + ".comparison.value");
    const std::string& comparisonLabel = metric.comparison->label;
    // The comparison label is not trimmed or checked for tabs and line breaks, only for being
    // empty and for its length.
    if (comparisonLabel.empty() || longerThan(comparisonLabel, kMaxLabelLength)) {
      failing.push_back(prefix + ".comparison.label");
    }
  }
  NormalizedMetric cleaned = metric;
  cleaned.label = std::move(label);
  return cleaned;
}

}  // namespace

std::vector<NormalizedMetric> validate(const ConfirmedCapture& capture) {
  // Checked before anything else. An oversized capture throws tooManyMetrics without any per-field
  // failures.
  if (capture.fields.size() > maxMetrics) {
    throw CaptureRejection::tooManyMetrics(static_cast<std::int64_t>(capture.fields.size()));
  }
  std::vector<std::string> failing;
  // Paths are appended in check order. For example, no fields and a bad adapter id give
  // invalid(["fields", "adapter.id"]).
  if (capture.fields.empty()) failing.emplace_back("fields");
  if (!matches(capture.adapter.id, patterns().adapterId)) failing.emplace_back("adapter.id");
  if (capture.adapter.version < 1) failing.emplace_back("adapter.version");
  checkSource(capture.source, failing);
  if (!matches(capture.capturedAt, patterns().isoOffset)) failing.emplace_back("capturedAt");
  if (capture.destinations.empty()) failing.emplace_back("destinations");

  std::vector<NormalizedMetric> metrics;
  metrics.reserve(capture.fields.size());
  for (std::size_t i = 0; i < capture.fields.size(); ++i) metrics.push_back(checkMetric(capture.fields[i], i, failing));

  if (!failing.empty()) throw CaptureRejection::invalid(std::move(failing));
  return metrics;
}

// https is allowed with any host, but http only when the host is localhost, compared in lowercase.
// The origin must have no user, password, query or fragment, and its path must be empty or a
// single slash.
bool isAllowedOrigin(std::string_view origin) {
  const auto parts = splitURL(origin);
  if (!parts || !parts->scheme || !parts->host) return false;
  if (parts->user || parts->password || parts->query || parts->fragment) return false;
  if (!parts->path.empty() && parts->path != "/") return false;
  const std::string scheme = text::lowercased(*parts->scheme);
  if (scheme == "https") return true;
  return scheme == "http" && text::lowercased(*parts->host) == "localhost";
}

}  // namespace bv::CaptureValidator
