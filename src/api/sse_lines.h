#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

// One event-stream line may hold at most this many bytes; a longer one fails
// the load instead of growing the buffer without end.
inline constexpr std::size_t kMaxSSELineBytes = 8 * 1024 * 1024;

// The text of one line's bytes: one trailing carriage return dropped, invalid
// UTF-8 replaced with U+FFFD.
std::string decodeSSELine(std::string_view bytes);

// Cuts an event stream into lines at every line feed while it arrives. Only
// the unfinished line is kept; a line may span any number of chunks, so CRLF
// and multi-byte characters split between chunks come out whole.
class SSELineSplitter {
 public:
  explicit SSELineSplitter(std::size_t maxLineBytes = kMaxSSELineBytes) : maxLineBytes_(maxLineBytes) {}

  // Hands the text of every line the chunk completes to onLine, in order.
  // Throws TransportError (dataLengthExceedsMaximum) once a line is over the bound.
  void feed(std::string_view chunk, const std::function<void(std::string_view line)>& onLine);

  // The text of the unfinished line, when the stream ended without a line feed.
  std::optional<std::string> finish();

 private:
  void append(std::string_view bytes);

  std::size_t maxLineBytes_;
  std::string buffer_;
};

}  // namespace bv
