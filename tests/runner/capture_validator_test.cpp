/*
 * Checks CaptureValidator against a table of single edits made to a freshly prepared confirmed
 * capture. Each row compares the failing field paths carried by the resulting CaptureRejection
 * with an expected list in the validator's reporting order. Separate tests show three more things:
 * more than 24 metrics ends validation at once with its own rejection, a passing capture returns
 * its metrics with only the metric labels trimmed, and isAllowedOrigin accepts only certain
 * origins. The tab and metric helpers assume the prepared capture has a tab source and at least
 * two metrics.
 */
#include "runner/capture_validator.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runner/capture_rejection.h"
#include "runner/confirmed_fixture.h"

namespace bv {
namespace {

using Paths = std::vector<std::string>;

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// The failing paths of the capture; empty when it passes.
Paths failingPaths(const ConfirmedCapture& capture) {
  // A capture that passes yields an empty list; any exception other than CaptureRejection escapes
  // and fails the calling test.
  try {
    CaptureValidator::validate(capture);
    return {};
  } catch (const CaptureRejection& rejection) {
    // Only rejections of kind invalid are expected here; a different kind is flagged, but its
    // fields are still returned for the comparison.
    EXPECT_EQ(rejection.kind(), CaptureRejection::Kind::invalid) << rejection.what();
    return rejection.fields();
  }
}

// Builds count metrics keyed metric_0, metric_1 and so on, each from test::confirmedMetric, so
// they differ only in key.
std::vector<NormalizedMetric> metrics(int count) {
  std::vector<NormalizedMetric> out;
  for (int i = 0; i < count; ++i) out.push_back(test::confirmedMetric("metric_" + std::to_string(i)));
  return out;
}

// std::get throws std::bad_variant_access when the source is not a tab, so tab edits work only on
// the prepared tab source, not after a local source has replaced it.
CaptureSource::Tab& tab(ConfirmedCapture& c) { return std::get<CaptureSource::Tab>(c.source.payload); }
// No bounds check: i must index an existing metric.
NormalizedMetric& metric(ConfirmedCapture& c, int i = 0) { return c.fields[static_cast<size_t>(i)]; }

// One table row: a name shown on failure, an edit to the prepared capture, and the paths expected
// in reporting order.
struct Case {
  const char* name;
  std::function<void(ConfirmedCapture&)> change;
  Paths expected;
};

TEST(CaptureValidatorTest, ReportsEveryFailingPathInCheckOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Builds an edit that replaces the whole source with a local one; local sources report their
  // failures under kind and sourceLabel.
  auto local = [](CaptureKind kind, std::string label) {
    return [kind, label](ConfirmedCapture& c) { c.source = CaptureSource::local(kind, label); };
  };
  auto origin = [](std::string text) { return [text](ConfirmedCapture& c) { tab(c).origin = text; }; };
  auto path = [](std::string text) { return [text](ConfirmedCapture& c) { tab(c).path = text; }; };
  auto label = [](std::string text) { return [text](ConfirmedCapture& c) { metric(c).label = text; }; };
  auto value = [](double v) { return [v](ConfirmedCapture& c) { metric(c).value = v; }; };
  auto capturedAt = [](std::string text) { return [text](ConfirmedCapture& c) { c.capturedAt = text; }; };

  // Neighbouring rows mark the limits. 24 metrics pass. Adapter ids pass at 48 characters and fail
  // at 49. Local labels pass at 120 and fail at 121, counted before trimming. Metric and
  // comparison labels pass at 80 after trimming and fail at 81. Values pass strictly inside ±1e15,
  // while a comparison value far beyond that passes and only NaN fails. Times are matched by
  // pattern alone, so an impossible date passes.
  const Case cases[] = {
      {"valid", [](ConfirmedCapture&) {}, {}},
      {"24 metrics", [](ConfirmedCapture& c) { c.fields = metrics(24); }, {}},
      {"no metrics and no destinations",
       [](ConfirmedCapture& c) {
         // An empty metric list is reported as fields ahead of destinations, although per-metric
         // paths come after destinations in the next row.
         c.fields.clear();
         c.destinations.clear();
       },
       {"fields", "destinations"}},
      {"everything at the top wrong, in order",
       [](ConfirmedCapture& c) {
         // The id "A" and the version 0 each fail, giving two separate paths. The expected list
         // sets out the top-level order: adapter, origin, path, capturedAt, destinations, then
         // metrics.
         c.adapter = AdapterRef{"A", 0};
         tab(c).origin = "ftp://example.com";
         tab(c).path = "weekly";
         c.capturedAt = "yesterday";
         c.destinations.clear();
         // Only the second metric is broken, so its paths carry index 1.
         metric(c, 1).key = "Orders";
         metric(c, 1).observedAt = "now";
       },
       {"adapter.id", "adapter.version", "origin", "path", "capturedAt", "destinations", "fields[1].key",
        "fields[1].observedAt"}},
      {"adapter id of 48 characters", [](ConfirmedCapture& c) { c.adapter.id = repeat("a", 48); }, {}},
      {"adapter id of 49 characters", [](ConfirmedCapture& c) { c.adapter.id = repeat("a", 49); }, {"adapter.id"}},
      {"adapter id with a final line feed", [](ConfirmedCapture& c) { c.adapter.id = "stripe\n"; }, {"adapter.id"}},

      // Tab sources: only origin and path are looked at.
      {"title, tab, frame and document not examined",
       [](ConfirmedCapture& c) {
         // None of these four tab members is validated, even with no title, a negative tab id and
         // a 500-character document id.
         tab(c).title.reset();
         tab(c).tabId = -1;
         tab(c).frameId = 7;
         tab(c).documentId = repeat("d", 500);
       },
       {}},
      {"path /", path("/"), {}},
      {"path with a question mark", path("/weekly?x"), {"path"}},
      {"path with a number sign", path("/weekly#top"), {"path"}},
      {"path without a leading slash", path("weekly"), {"path"}},
      {"http origin on another host", origin("http://127.0.0.1:8080"), {"origin"}},

      // Local sources.
      {"local screen capture", local(CaptureKind::macScreen, "Safari — Revenue"), {}},
      {"local file of 120 characters", local(CaptureKind::macFile, repeat("\u00e9", 120)), {}},
      {"local label of 121 characters", local(CaptureKind::macFile, repeat("f", 121)), {"sourceLabel"}},
      {"local label counted untrimmed", local(CaptureKind::macFile, " " + repeat("f", 120)), {"sourceLabel"}},
      {"local label of spaces and tabs", local(CaptureKind::macFile, " \t "), {"sourceLabel"}},
      {"local source of kind chrome tab", local(CaptureKind::chromeTab, "tab"), {"kind"}},
      {"local kind and label both wrong", local(CaptureKind::chromeTab, ""), {"kind", "sourceLabel"}},

      // Times: the pattern only.
      {"time with a fraction and an offset", capturedAt("2024-05-01T09:31:00.123456+01:00"), {}},
      {"time that does not exist", capturedAt("2024-02-31T25:61:61Z"), {}},
      {"time with a space", capturedAt("2024-05-01 09:31:00Z"), {"capturedAt"}},
      {"time without a zone", capturedAt("2024-05-01T09:31:00"), {"capturedAt"}},
      {"offset without a colon", capturedAt("2024-05-01T09:31:00+0100"), {"capturedAt"}},

      // Metrics.
      {"label with spaces around it", label("  Net revenue\t"), {}},
      {"label of 80 characters once trimmed", label("  " + repeat("l", 80) + "  "), {}},
      {"label of 81 characters", label(repeat("l", 81)), {"fields[0].label"}},
      {"label of spaces only", label("   "), {"fields[0].label"}},
      {"label with a line break inside", label("Net\nrevenue"), {"fields[0].label"}},
      {"label ending in a line break", label("Revenue\n"), {"fields[0].label"}},
      {"value just below 1e15", value(999999999999999.9), {}},
      {"value just above -1e15", value(-999999999999999.9), {}},
      {"value 1e15", value(1e15), {"fields[0].value"}},
      {"value -1e15", value(-1e15), {"fields[0].value"}},
      {"value NaN", value(nan), {"fields[0].value"}},
      {"value infinite", value(-inf), {"fields[0].value"}},
      {"key of one letter", [](ConfirmedCapture& c) { metric(c).key = "r"; }, {"fields[0].key"}},
      {"comparison absent", [](ConfirmedCapture& c) { metric(c).comparison.reset(); }, {}},
      {"comparison far beyond 1e15", [](ConfirmedCapture& c) { metric(c).comparison->value = 1e300; }, {}},
      {"comparison label blank but not empty", [](ConfirmedCapture& c) { metric(c).comparison->label = "  "; }, {}},
      {"comparison label with a tab", [](ConfirmedCapture& c) { metric(c).comparison->label = "Last\tweek"; }, {}},
      {"comparison label of 81 characters",
       [](ConfirmedCapture& c) { metric(c).comparison->label = repeat("c", 81); },
       {"fields[0].comparison.label"}},
      {"comparison NaN with an empty label",
       [=](ConfirmedCapture& c) {
         // Both comparison parts fail independently and are reported value first, then label.
         metric(c).comparison = MetricComparison{nan, ""};
       },
       {"fields[0].comparison.value", "fields[0].comparison.label"}},
      {"every metric part wrong, metrics in order",
       [=](ConfirmedCapture& c) {
         // Every part of the second metric except its unit is made invalid. The paths come out as
         // key, label, value, observedAt, comparison value, then comparison label.
         metric(c, 1) = NormalizedMetric{"9x", "", inf, MetricUnit::count, "", MetricComparison{nan, ""}};
         // Edited after metric 1, yet its path is listed first: metric paths follow position, not
         // the order of the edits.
         metric(c, 0).label = "\t";
       },
       {"fields[0].label", "fields[1].key", "fields[1].label", "fields[1].value", "fields[1].observedAt",
        "fields[1].comparison.value", "fields[1].comparison.label"}},
      {"position past ten",
       [](ConfirmedCapture& c) {
         // With 12 metrics the last one has the two-digit zero-based index 11 in its path.
         c.fields = metrics(12);
         metric(c, 11).key = "";
       },
       {"fields[11].key"}},
  };
  // Each row edits its own fresh copy of the prepared capture, so rows cannot affect each other.
  for (const Case& c : cases) {
    ConfirmedCapture capture = test::confirmedCapture();
    c.change(capture);
    EXPECT_EQ(failingPaths(capture), c.expected) << c.name;
  }
}

// The metric count is checked before anything else. With 25 metrics plus a blank key, an empty
// adapter and no destinations, the only rejection is tooManyMetrics(25).
TEST(CaptureValidatorTest, TooManyMetricsEndsTheCheckAtOnce) {
  ConfirmedCapture capture = test::confirmedCapture();
  capture.fields = metrics(25);
  capture.fields[3].key = "";
  capture.adapter = AdapterRef{"", 0};
  capture.destinations.clear();
  try {
    CaptureValidator::validate(capture);
    // Reached only when validate returns instead of throwing.
    ADD_FAILURE() << "accepted 25 metrics";
  } catch (const CaptureRejection& rejection) {
    EXPECT_EQ(rejection, CaptureRejection::tooManyMetrics(25));
  }
}

// On success validate returns the metrics in their order. Only a metric's label is trimmed, and
// that trimming also removes tabs and a no-break space (U+00A0); a comparison label keeps its
// spaces.
TEST(CaptureValidatorTest, ReturnsTheMetricsInOrderWithTrimmedLabels) {
  ConfirmedCapture capture = test::confirmedCapture();
  capture.fields[0].label = " \t Revenue\u00A0 ";
  capture.fields[1].comparison = MetricComparison{-3, "  kept as is "};
  capture.fields[1].label = "Orders";

  // Copied after the edits, so every member other than the first label must come back unchanged,
  // including the comparison.
  std::vector<NormalizedMetric> expected = capture.fields;
  expected[0].label = "Revenue";
  EXPECT_EQ(CaptureValidator::validate(capture), expected);
}

// Accepted origins are https with any host, or http with the host localhost in any letter case,
// optionally with a port and a bare trailing slash. Refused are loopback addresses, userinfo, a
// path, an empty query or fragment, a missing double slash, other schemes, a space in the host,
// and the empty string.
TEST(CaptureValidatorTest, AllowedOrigins) {
  const std::pair<const char*, bool> cases[] = {
      {"https://dashboard.example.com", true},
      {"https://dashboard.example.com:8443/", true},
      {"HTTPS://DASHBOARD.EXAMPLE.COM", true},
      {"https://", true},  // an empty host passes here; the bridge refuses it earlier
      {"http://localhost", true},
      {"http://LocalHost:3000", true},
      {"http://127.0.0.1:3000", false},
      {"http://[::1]:3000", false},
      {"http://example.com", false},
      {"https://example.com/dashboard", false},
      {"https://user@example.com", false},
      {"https://user:pw@example.com", false},
      {"https://example.com?", false},
      {"https://example.com#", false},
      {"https:example.com", false},
      {"example.com", false},
      {"ftp://example.com", false},
      {"chrome-extension://abcdefghijklmnopabcdefghijklmnop", false},
      {"https://exa mple.com", false},
      {"", false},
  };
  // The origin goes into the failure message so the failing row can be identified.
  for (const auto& [origin, allowed] : cases) EXPECT_EQ(CaptureValidator::isAllowedOrigin(origin), allowed) << origin;
}

}  // namespace
}  // namespace bv
