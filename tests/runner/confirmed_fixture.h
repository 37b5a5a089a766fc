#pragma once

// A valid confirmed capture from a browser tab, for tests that change one part at a time.

#include <string>

#include "runner/confirmed_capture.h"

namespace bv::test {

inline NormalizedMetric confirmedMetric(std::string key = "revenue") {
  return NormalizedMetric{std::move(key),
                          "Revenue",
                          1250.5,
                          MetricUnit::usd,
                          "2024-05-01T09:30:00.000Z",
                          MetricComparison{1100, "Last week"}};
}

inline ConfirmedCapture confirmedCapture() {
  return ConfirmedCapture{
      "run_123",
      "ir_456",
      AdapterRef{"stripe.dashboard", 3},
      CaptureSource::tab("https://dashboard.example.com", "/revenue/weekly", "Weekly revenue", 412, 0,
                         "C0FFEE00C0FFEE00"),
      "2024-05-01T09:31:00Z",
      {confirmedMetric("revenue"), confirmedMetric("orders")},
      {Destination::localProcessing, Destination::workspace},
  };
}

}  // namespace bv::test
