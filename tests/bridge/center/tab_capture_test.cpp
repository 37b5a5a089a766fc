/*
 * Tests confirmedTabCapture, which turns a bridge-validated message, a run id, an input request id
 * and a chosen list of metrics into the confirmed record sent to the runner. The first test checks
 * what is copied across, the order of the chosen metrics, and which units and destinations are
 * dropped. The second walks a table of edge-case messages, each made by editing a valid JSON
 * message. Each one is decoded by the bridge's validator, converted with all its fields chosen,
 * and then passed to CaptureValidator, so any message the bridge accepts must also pass the
 * confirmed record's check.
 */
#include "bridge/center/tab_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bridge/wire/capture_fixture.h"
#include "bridge/wire/validation_error.h"
#include "runner/capture_rejection.h"
#include "runner/capture_validator.h"

namespace bv {
namespace {

using test::at;

// Concatenates the unit the given number of times; zero or a negative count gives an empty string.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(TabCaptureTest, CarriesTheMessageAndTheChosenMetrics) {
  BridgeCaptureMessage message = test::validCapture();
  message.destinations = {"workspace", "local_processing", "satellite"};
  // With its comparison removed, this metric is expected to carry no comparison.
  message.fields[2].comparison.reset();
  message.fields[1].unit = "eur";
  // Chosen out of order, one with a unit the API does not know.
  const std::vector<BridgeMetric> chosen = {message.fields[2], message.fields[1], message.fields[0]};

  // The metrics are passed in reverse message order.
  const ConfirmedCapture capture = confirmedTabCapture(message, "run_1", "ir_2", chosen);

  EXPECT_EQ(capture.runId, "run_1");
  EXPECT_EQ(capture.inputRequestId, "ir_2");
  EXPECT_EQ(capture.adapter, (AdapterRef{"stripe.dashboard", 3}));
  EXPECT_EQ(capture.source, CaptureSource::tab("https://dashboard.example.com", "/revenue/weekly", "Weekly revenue",
                                               412, 0, "C0FFEE00C0FFEE00"));
  EXPECT_EQ(capture.capturedAt, "2024-05-01T09:31:00Z");
  // The "eur" metric is dropped, and the rest keep the chosen order, not the message order:
  // fields[2] first, then fields[0].
  const std::vector<NormalizedMetric> expectedFields = {
      {"refunds", "Revenue", 1250.5, MetricUnit::usd, "2024-05-01T09:30:00.000Z", std::nullopt},
      {"revenue", "Revenue", 1250.5, MetricUnit::usd, "2024-05-01T09:30:00.000Z", MetricComparison{1100, "Last week"}},
  };
  EXPECT_EQ(capture.fields, expectedFields);
  // The unknown "satellite" is dropped, and the known destinations keep their order.
  EXPECT_EQ(capture.destinations, (std::vector<Destination>{Destination::workspace, Destination::localProcessing}));
}

// The bridge decides first which captures exist at all; each capture it lets
// through must also pass the stricter check of the confirmed record, or the
// user would confirm evidence that can never be sent.
TEST(TabCaptureTest, EveryCaptureTheBridgeAcceptsPassesTheConfirmedCheck) {
  using Change = std::function<void(json::Value&)>;
  // Builds an edit that walks the path with at(), one step at a time, and overwrites the value
  // found at its end.
  auto set = [](std::initializer_list<test::PathStep> path, json::Value value) -> Change {
    std::vector<test::PathStep> steps(path);
    return [steps, value](json::Value& m) {
      json::Value* v = &m;
      for (const auto& step : steps) v = &at(*v, {step});
      *v = value;
    };
  };
  // Builds count valid metrics with distinct keys metric_0, metric_1 and so on.
  auto metrics = [](int count) {
    json::Array out;
    for (int i = 0; i < count; ++i) out.push_back(test::validMetric("metric_" + std::to_string(i)));
    return out;
  };
  // Each case sits at or just inside a limit. Counts are 1 and 24 metrics, and text lengths are
  // 48, 80 and 200. The 200-character path is a slash plus 199 letters, each followed by a
  // combining accent, and each of the 80 flags is two regional indicators. Values lie just inside
  // ±10^15. Text is also padded with ordinary or no-break spaces, or contains a tab or vertical
  // tab.
  const std::pair<const char*, Change> accepted[] = {
      {"the fixture", [](json::Value&) {}},
      {"one metric", set({"fields"}, json::Array{test::validMetric()})},
      {"24 metrics", set({"fields"}, metrics(24))},
      {"http on localhost with a port", set({"page", "origin"}, "http://LOCALHOST:3000")},
      {"https with a port and a slash", set({"page", "origin"}, "HTTPS://dash.example.com:8443/")},
      {"path /", set({"page", "path"}, "/")},
      {"path of 200 characters", set({"page", "path"}, "/" + repeat("e\u0301", 199))},
      {"empty title", set({"page", "title"}, "")},
      {"negative tab id", set({"page", "tabId"}, -1)},
      {"empty document id", set({"page", "documentId"}, "")},
      {"adapter id of 48 characters", set({"adapter", "id"}, repeat("a", 48))},
      {"adapter id of two", set({"adapter", "id"}, "a-")},
      {"key of 48 characters", set({"fields", 0, "key"}, "k" + repeat("_", 47))},
      {"label of 80 characters", set({"fields", 0, "label"}, repeat("l", 80))},
      {"label of 80 flags", set({"fields", 0, "label"}, repeat("\U0001F1EB\U0001F1F7", 80))},
      {"label with spaces around it", set({"fields", 0, "label"}, "  Revenue  ")},
      {"label with no-break spaces around it", set({"fields", 0, "label"}, "\u00A0Revenue\u3000")},
      {"label of 80 characters padded", set({"fields", 0, "label"}, " " + repeat("l", 78) + " ")},
      {"label with a vertical tab", set({"fields", 0, "label"}, "Net\vrevenue")},
      {"value just below 10^15", set({"fields", 0, "value"}, 999999999999999.9)},
      {"value just above -10^15", set({"fields", 0, "value"}, -999999999999999.9)},
      {"value 0", set({"fields", 0, "value"}, 0)},
      {"every unit",
       [](json::Value& m) {
         // One metric per unit, keyed unit_0 to unit_4, so every unit passes both checks in one
         // message.
         const char* units[] = {"count", "usd", "percent", "ratio", "seconds"};
         json::Array fields;
         for (int i = 0; i < 5; ++i) {
           json::Value metric = test::validMetric("unit_" + std::to_string(i));
           at(metric, {"unit"}) = units[i];
           fields.push_back(metric);
         }
         at(m, {"fields"}) = fields;
       }},
      {"observedAt with an offset and a long fraction",
       set({"fields", 0, "observedAt"}, "2024-05-01T09:30:00.123456789-05:30")},
      {"capturedAt with a fraction", set({"capturedAt"}, "2024-02-29T23:59:59.999Z")},
      {"capturedAt with an offset", set({"capturedAt"}, "2024-05-01T10:31:00+01:00")},
      {"comparison absent",
       [](json::Value& m) {
         // Removes the comparison key entirely, a case separate from the explicit null below.
         test::remove(m, {"fields", 0}, "comparison");
       }},
      {"comparison null", set({"fields", 0, "comparison"}, nullptr)},
      {"comparison far beyond 10^15", set({"fields", 0, "comparison", "value"}, -1e300)},
      {"comparison label of 80 characters", set({"fields", 0, "comparison", "label"}, repeat("c", 80))},
      {"comparison label blank", set({"fields", 0, "comparison", "label"}, "  ")},
      {"comparison label with a tab", set({"fields", 0, "comparison", "label"}, "Last\tweek")},
      {"only local processing", set({"destinations"}, json::Array{"local_processing"})},
      {"every destination",
       set({"destinations"}, json::Array{"cloud_runner", "model_provider", "workspace", "local_processing"})},
      {"repeated destination", set({"destinations"}, json::Array{"local_processing", "local_processing"})},
  };

  for (const auto& [name, change] : accepted) {
    json::Value raw = test::validMessage();
    change(raw);
    BridgeCaptureMessage message;
    try {
      // The edited JSON is serialized and decoded as the bridge would; a refusal is recorded as a
      // failure and that case is skipped.
      message = BridgeCaptureMessage::decodeValidated(test::text(raw));
    } catch (const BridgeValidationError& error) {
      ADD_FAILURE() << name << ": the bridge refuses it: " << error.description();
      continue;
    }
    // All fields are chosen in message order, so the validator's output can be matched to the
    // message by index.
    const ConfirmedCapture capture = confirmedTabCapture(message, "run_1", "ir_1", message.fields);
    EXPECT_EQ(capture.fields.size(), message.fields.size()) << name;
    try {
      const std::vector<NormalizedMetric> cleaned = CaptureValidator::validate(capture);
      for (size_t i = 0; i < cleaned.size(); ++i) {
        EXPECT_EQ(cleaned[i].key, message.fields[i].key) << name;
        // Padded labels must still leave some text after the confirmed check's cleaning.
        EXPECT_FALSE(cleaned[i].label.empty()) << name;
      }
    } catch (const CaptureRejection& rejection) {
      ADD_FAILURE() << name << ": the confirmed check refuses it: " << rejection.what();
    }
  }
}

}  // namespace
}  // namespace bv
