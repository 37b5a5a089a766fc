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
// and multi-byte characters split between chunks come out whole. A UTF-8 byte
// order mark opening the stream is skipped.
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
  void skipByteOrderMark(std::string_view& chunk);
  // Hands on the bytes of a byte order mark that the stream turned out not to start with.
  void keepByteOrderMarkStart();

  std::size_t maxLineBytes_;
  std::string buffer_;
  // Bytes of a byte order mark seen at the start of the stream; none once it is decided.
  std::optional<std::size_t> byteOrderMarkSeen_{0};
};

}  // namespace bv
