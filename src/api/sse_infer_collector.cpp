/*
 * Turns event-stream lines into one inference result. consume sorts each line: data lines gather
 * into a frame under a byte bound, and a blank line flushes the frame according to its event name.
 * Delta frames pass text to the callback as they arrive, final and error frames are kept, and
 * result reads what was kept once the stream is over.
 */
#include "api/sse_infer_collector.h"

#include <utility>

#include "core/json/codec.h"
#include "core/text/trim.h"

namespace bv {

SSEDeltaPayload decodeSSEDeltaPayload(const json::Node& n) { return SSEDeltaPayload{n["text"].string()}; }

SSEInferCollector::SSEInferCollector(DeltaCallback onDelta, std::size_t maxFrameBytes)
    : onDelta_(std::move(onDelta)), maxFrameBytes_(maxFrameBytes) {}

void SSEInferCollector::consume(std::string_view line) {
  if (line.empty()) {
    flushFrame();
  } else if (line.starts_with(':')) {
    // A comment.
  } else if (line.starts_with("event:")) {
    currentEvent_ = text::trimWhitespace(line.substr(6));
  } else if (line.starts_with("data:")) {
    std::string_view data = line.substr(5);
    // Only one space after the colon is dropped, so "data:  x" keeps " x".
    if (data.starts_with(' ')) data.remove_prefix(1);
    appendData(data);
  }
  // Any other field (id, retry) or a line without a colon is ignored.
}

void SSEInferCollector::appendData(std::string_view data) {
  // The line feeds that will join the lines count too.
  const std::size_t added = data.size() + (dataLines_.empty() ? 0 : 1);
  if (frameBytes_ + added > maxFrameBytes_) {
    throw APIError::transport(TransportError(TransportError::Code::dataLengthExceedsMaximum,
                                             "one event-stream frame is over " + std::to_string(maxFrameBytes_) +
                                                 " bytes"));
  }
  frameBytes_ += added;
  dataLines_.emplace_back(data);
}

void SSEInferCollector::flushFrame() {
  // A blank line with no data dispatches nothing but still resets the event name.
  if (dataLines_.empty()) {
    currentEvent_ = "message";
    return;
  }
  std::string payload;
  payload.reserve(frameBytes_);
  for (std::size_t i = 0; i < dataLines_.size(); ++i) {
    if (i > 0) payload += '\n';
    payload += dataLines_[i];
  }
  dataLines_.clear();
  frameBytes_ = 0;
  // The name goes back to "message" for the next frame, and a frame that never named an event is
  // dropped below.
  const std::string name = std::exchange(currentEvent_, "message");

  if (name == "delta") {
    std::optional<SSEDeltaPayload> delta;
    try {
      delta = json::decodeText(payload, decodeSSEDeltaPayload);
    } catch (const json::DecodeError&) {
      return;  // an undecodable delta changes nothing
    }
    // Empty delta text is not forwarded, and onDelta_ may be empty.
    if (!delta->text.empty() && onDelta_) onDelta_(delta->text);
  } else if (name == "final") {
    try {
      finalResponse_ = json::decodeText(payload, decodeInferResponse);
    } catch (const json::DecodeError& e) {
      // A final that will not decode becomes a decoding error, and result reports that error ahead
      // of any final.
      streamError_ = APIError::decoding(e);
    }
  } else if (name == "error") {
    try {
      streamError_ = apiErrorForKind(json::decodeText(payload, decodeErrorBody));
    } catch (const json::DecodeError&) {
      // An error body that will not decode still ends as an error: HTTP 503 of kind disabled,
      // carrying the raw payload text.
      streamError_ = APIError::http(503, ErrorBody{ErrorBody::Kind::disabled, payload, std::nullopt});
    }
  }
  // Any other event, "message" included, is dropped.
}

InferResponse SSEInferCollector::result() const {
  // The error is checked first, then the final; with neither, the stream counts as ended too
  // early.
  if (streamError_) throw *streamError_;
  if (finalResponse_) return *finalResponse_;
  throw APIError::decoding(
      json::DecodeError(json::DecodeError::Kind::dataCorrupted, {}, "SSE stream ended without a final event"));
}

}  // namespace bv
