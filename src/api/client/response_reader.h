#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string_view>

#include "api/client/http_transport.h"
#include "api/client/sse_lines.h"

namespace bv {

// An answer collected whole (every answer but an event stream delivered line by
// line, error answers included) may hold at most this many bytes; a larger one
// fails the load instead of growing without end.
inline constexpr std::size_t kMaxResponseBodyBytes = 32 * 1024 * 1024;

// True for a successful answer whose content type names an event stream.
bool isEventStream(const HTTPResponse& head);

// Folds one load's answer into an HTTPResponse as it arrives. Given a line
// callback, a successful event stream is delivered line by line instead of
// being collected; everything else is collected whole.
class ResponseReader {
 public:
  ResponseReader(LineCallback onLine, std::stop_token stop, std::size_t maxLineBytes = kMaxSSELineBytes,
                 std::size_t maxBodyBytes = kMaxResponseBodyBytes);

  bool hasHead() const { return answer_.has_value(); }
  void head(int status, HTTPHeaders headers);
  // Bytes before the head are dropped. Throws TransportError
  // (dataLengthExceedsMaximum) once a line or a collected body is over its bound.
  void data(std::string_view bytes);
  // The load ended normally. Delivers a last unfinished line and then one empty
  // line that closes the last frame.
  HTTPResponse finish();

 private:
  void deliver(std::string_view line);

  LineCallback onLine_;
  std::stop_token stop_;
  std::optional<HTTPResponse> answer_;
  bool lineMode_ = false;
  std::size_t maxBodyBytes_;
  SSELineSplitter splitter_;
};

}  // namespace bv
