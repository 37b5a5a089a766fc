#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/client/api_error.h"
#include "api/records/inference_records.h"
#include "core/json/node.h"

namespace bv {

// One frame's data lines together may hold at most this many bytes; a larger
// frame fails the stream rather than growing without end.
inline constexpr std::size_t kMaxSSEFrameBytes = 8 * 1024 * 1024;

// Called with each non-empty text delta, in order; the stream reads on when it returns.
using DeltaCallback = std::function<void(const std::string& text)>;

// The data of a "delta" event.
struct SSEDeltaPayload {
  std::string text;
  bool operator==(const SSEDeltaPayload&) const = default;
};
SSEDeltaPayload decodeSSEDeltaPayload(const json::Node& n);

// Folds the lines of one streamed inference into text deltas and one final
// answer. One collector serves one stream and is used by one thread at a time
// (the transport hands it lines in order and waits for each).
class SSEInferCollector {
 public:
  explicit SSEInferCollector(DeltaCallback onDelta = {}, std::size_t maxFrameBytes = kMaxSSEFrameBytes);

  // One line of the stream. Throws APIError::transport (dataLengthExceedsMaximum)
  // when a frame's data grows over its bound; what onDelta throws passes on.
  void consume(std::string_view line);
  // Ends the frame being read and acts on it.
  void flushFrame();

  const std::string& currentEvent() const { return currentEvent_; }
  const std::optional<InferResponse>& finalResponse() const { return finalResponse_; }
  const std::optional<APIError>& streamError() const { return streamError_; }

  // What the ended stream gives: its last error, else its last final answer,
  // else a decoding error "SSE stream ended without a final event".
  InferResponse result() const;

 private:
  void appendData(std::string_view data);

  DeltaCallback onDelta_;
  std::size_t maxFrameBytes_;
  std::string currentEvent_{"message"};
  // The frame's data lines joined as they arrive, so a frame of many short
  // lines costs its bytes and no more.
  std::string data_;
  bool hasData_ = false;
  std::optional<InferResponse> finalResponse_;
  std::optional<APIError> streamError_;
};

}  // namespace bv
