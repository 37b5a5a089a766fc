/*
 * Reads the lines of one streamed inference as server-sent events. consume sorts each line by its
 * field. Data lines gather through appendData under the frame bound, and an empty line calls
 * flushFrame. flushFrame acts on the frame by its event name: a delta goes to onDelta, a final
 * answer or an error is stored. After each frame the event name returns to "message", and result()
 * reads what was stored once the stream has ended.
 */
#include "api/client/sse_infer_collector.h"

#include <utility>

#include "core/json/codec.h"
#include "core/log/log.h"
#include "core/text/trim.h"

namespace bv {

// A delta's payload is the JSON object's "text" field.
SSEDeltaPayload decodeSSEDeltaPayload(const json::Node& n) { return SSEDeltaPayload{n["text"].string()}; }

SSEInferCollector::SSEInferCollector(DeltaCallback onDelta, std::size_t maxFrameBytes)
    : onDelta_(std::move(onDelta)), maxFrameBytes_(maxFrameBytes) {}

void SSEInferCollector::consume(std::string_view line) {
  if (line.empty()) {
    flushFrame();
  } else if (line.starts_with(':')) {
    // A comment.
  } else if (line.starts_with("event:")) {
    // The name is trimmed, so "event:  delta " selects "delta".
    currentEvent_ = text::trimWhitespace(line.substr(6));
  } else if (line.starts_with("data:")) {
    std::string_view data = line.substr(5);
    // Only one leading space is dropped: "data:  x" keeps " x".
    if (data.starts_with(' ')) data.remove_prefix(1);
    appendData(data);
  }
  // Any other field (id, retry) or a line without a colon is ignored.
}

void SSEInferCollector::appendData(std::string_view data) {
  // The line feeds that join the lines count too.
  const std::size_t added = data.size() + (hasData_ ? 1 : 0);
  if (added > maxFrameBytes_ - data_.size()) {
    throw APIError::transport(
        TransportError(TransportError::Code::dataLengthExceedsMaximum,
                       "one event-stream frame is over " + std::to_string(maxFrameBytes_) + " bytes"));
  }
  // Lines are joined by a line feed, never ended by one.
  if (hasData_) data_ += '\n';
  data_.append(data);
  hasData_ = true;
}

void SSEInferCollector::flushFrame() {
  // A frame without data lines dispatches nothing, even one that named an event; it only resets
  // the name.
  if (!hasData_) {
    currentEvent_ = "message";
    return;
  }
  // The frame's state is reset before decoding, so a decoding failure or a throwing onDelta still
  // leaves the collector ready for the next frame.
  const std::string payload = std::exchange(data_, {});
  hasData_ = false;
  const std::string name = std::exchange(currentEvent_, "message");

  if (name == "delta") {
    std::optional<SSEDeltaPayload> delta;
    try {
      delta = json::decodeText(payload, decodeSSEDeltaPayload);
    } catch (const json::DecodeError&) {
      // An undecodable delta changes nothing; the final answer still counts.
      log::debug(log::domain::api, "a text delta of a streamed answer did not decode; it is skipped");
      return;
    }
    // Empty deltas never reach onDelta.
    if (!delta->text.empty() && onDelta_) onDelta_(delta->text);
  } else if (name == "final") {
    try {
      // A later final event replaces an earlier one.
      finalResponse_ = json::decodeText(payload, decodeInferResponse);
    } catch (const json::DecodeError& e) {
      // A final that does not decode is kept as the stream's error, and result() throws it ahead
      // of any final answer.
      streamError_ = APIError::decoding(e);
    }
  } else if (name == "error") {
    try {
      streamError_ = apiErrorForKind(json::decodeText(payload, decodeErrorBody));
    } catch (const json::DecodeError&) {
      // An error payload that does not decode still fails the stream, as a 503 whose body carries
      // the raw payload.
      streamError_ = APIError::http(503, ErrorBody{ErrorBody::Kind::disabled, payload, std::nullopt});
    }
  }
  // Any other event, "message" included, is dropped.
}

InferResponse SSEInferCollector::result() const {
  // An error wins even when a final answer also arrived.
  if (streamError_) throw *streamError_;
  if (finalResponse_) return *finalResponse_;
  throw APIError::decoding(
      json::DecodeError(json::DecodeError::Kind::dataCorrupted, {}, "SSE stream ended without a final event"));
}

}  // namespace bv
