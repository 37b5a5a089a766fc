/*
 * Builds the ConfirmedCapture sent for a browser capture by copying the run and request ids, the
 * adapter, the page as a tab source and the capture time. It then converts each chosen metric and
 * each destination from raw text to the API's enums.
 */
#include "bridge/center/tab_capture.h"

#include "core/json/enum_table.h"

namespace bv {

ConfirmedCapture confirmedTabCapture(const BridgeCaptureMessage& message, std::string runId, std::string inputRequestId,
                                     const std::vector<BridgeMetric>& chosen) {
  ConfirmedCapture capture;
  capture.runId = std::move(runId);
  capture.inputRequestId = std::move(inputRequestId);
  capture.adapter = AdapterRef{message.adapter.id, message.adapter.version};
  const BridgePage& page = message.page;
  capture.source = CaptureSource::tab(page.origin, page.path, page.title, page.tabId, page.frameId, page.documentId);
  capture.capturedAt = message.capturedAt;
  for (const BridgeMetric& metric : chosen) {
    // A unit with no entry in the table skips the metric entirely, so fields can be shorter than
    // chosen.
    const auto unit = fromRawValue(metric.unit, kMetricUnitRawValues);
    if (!unit) continue;
    std::optional<MetricComparison> comparison;
    // The comparison is copied only when the metric has one; otherwise the field keeps none.
    if (metric.comparison) comparison = MetricComparison{metric.comparison->value, metric.comparison->label};
    capture.fields.push_back(
        NormalizedMetric{metric.key, metric.label, metric.value, *unit, metric.observedAt, std::move(comparison)});
  }
  for (const std::string& text : message.destinations) {
    // Destinations go through the same raw-value lookup; an unmatched one is dropped.
    if (const auto destination = fromRawValue(text, kDestinationRawValues))
      capture.destinations.push_back(*destination);
  }
  return capture;
}

}  // namespace bv
