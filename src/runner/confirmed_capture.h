#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/records/capture_refs.h"
#include "api/records/claim_capture.h"
#include "api/records/normalized_metric.h"

namespace bv {

// A browser tab, with its identifiers as captured.
struct TabCaptureSource {
  std::string origin;  // scheme, host and optional port, no path
  std::string path;    // starts with "/"
  std::optional<std::string> title;
  std::int64_t tabId = 0;
  std::int64_t frameId = 0;
  std::string documentId;
  bool operator==(const TabCaptureSource&) const = default;
};

// Evidence taken on this machine from a screen region or a file.
struct LocalCaptureSource {
  CaptureKind kind = CaptureKind::macScreen;
  std::string label;  // the window or file name
  bool operator==(const LocalCaptureSource&) const = default;
};

// Where the values of a confirmed capture came from.
struct CaptureSource {
  using Tab = TabCaptureSource;
  using Local = LocalCaptureSource;

  std::variant<Tab, Local> payload;
  bool operator==(const CaptureSource&) const = default;

  static CaptureSource tab(std::string origin, std::string path, std::optional<std::string> title, std::int64_t tabId,
                           std::int64_t frameId, std::string documentId);
  static CaptureSource local(CaptureKind kind, std::string label);

  // Null when the source is of the other case.
  const Tab* asTab() const { return std::get_if<Tab>(&payload); }
  const Local* asLocal() const { return std::get_if<Local>(&payload); }
};

// A capture the user confirmed, from the browser or from local evidence,
// before the runner turns it into a grant request and a metrics result.
// Never written as JSON itself.
struct ConfirmedCapture {
  std::string runId;
  std::string inputRequestId;
  AdapterRef adapter;
  CaptureSource source;
  std::string capturedAt;  // as received, not reformatted
  std::vector<NormalizedMetric> fields;
  std::vector<Destination> destinations;
  bool operator==(const ConfirmedCapture&) const = default;

  // Ties a browser capture to one document of one tab: "sha256:" and the
  // lower-case hex digest of "<tabId>|<frameId>|<documentId>". None for
  // local evidence.
  std::optional<std::string> documentBinding() const;
};

// Hears, on the worker, the run and the idempotency key of the commit that
// is about to carry a capture's metrics, before it leaves: the receipt for
// that key later says whether it arrived. Throwing keeps the commit here.
using CommitNote = std::function<void(const std::string& runId, const std::string& idempotencyKey)>;

}  // namespace bv
