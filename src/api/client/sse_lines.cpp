/*
 * Cuts an event stream into decoded lines. feed first skips a byte order mark at the stream's
 * start, tracked across chunks by byteOrderMarkSeen_. It then splits at each line feed and keeps
 * the unfinished rest in buffer_. append enforces the line bound, and decodeSSELine drops the
 * carriage return and repairs UTF-8 on each finished line. finish hands back any held mark bytes
 * and the last line.
 */
#include "api/client/sse_lines.h"

#include "api/client/transport_error.h"
#include "core/text/number_text.h"
#include "core/text/utf8.h"

namespace bv {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string decodeSSELine(std::string_view bytes) {
  // Only one carriage return is removed; a second one before it stays in the text.
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  return text::toValidUTF8(bytes);
}

void SSELineSplitter::feed(std::string_view chunk, const std::function<void(std::string_view line)>& onLine) {
  skipByteOrderMark(chunk);
  for (auto lf = chunk.find('\n'); lf != std::string_view::npos; lf = chunk.find('\n')) {
    append(chunk.substr(0, lf));
    chunk.remove_prefix(lf + 1);
    // Decoded only once the whole line is buffered, so a character split between chunks is
    // repaired whole, not as two halves.
    const std::string text = decodeSSELine(buffer_);
    buffer_.clear();
    onLine(text);
  }
  // The rest has no line feed yet and waits for a later chunk.
  append(chunk);
}

std::optional<std::string> SSELineSplitter::finish() {
  // A stream that ended partway into a mark-like start still gives those bytes back as its line.
  keepByteOrderMarkStart();
  if (buffer_.empty()) return std::nullopt;
  std::string text = decodeSSELine(buffer_);
  buffer_.clear();
  return text;
}

void SSELineSplitter::skipByteOrderMark(std::string_view& chunk) {
  // The mark may arrive split between chunks, so it is matched byte by byte.
  while (byteOrderMarkSeen_ && !chunk.empty()) {
    // On the first mismatch, the bytes matched so far become the start of the line and the mark is
    // decided as absent.
    if (chunk.front() != kByteOrderMark[*byteOrderMarkSeen_]) {
      keepByteOrderMarkStart();
      return;
    }
    chunk.remove_prefix(1);
    // After all three bytes the mark is decided, so later chunks skip this loop at once.
    if (++*byteOrderMarkSeen_ == kByteOrderMark.size()) byteOrderMarkSeen_.reset();
  }
}

void SSELineSplitter::keepByteOrderMarkStart() {
  if (!byteOrderMarkSeen_) return;
  const std::size_t seen = *byteOrderMarkSeen_;
  byteOrderMarkSeen_.reset();
  append(kByteOrderMark.substr(0, seen));
}

void SSELineSplitter::append(std::string_view bytes) {
  const std::size_t size = buffer_.size() + bytes.size();
  // One byte of room beyond the bound for the carriage return of a CRLF ending,
  // which is not part of the line.
  const char last = bytes.empty() ? (buffer_.empty() ? '\0' : buffer_.back()) : bytes.back();
  // For example, with a bound of 4, "abcd\r" (5 bytes ending in a carriage return) passes, while
  // "abcde" throws; the line feed itself is never appended.
  if (size > maxLineBytes_ + 1 || (size == maxLineBytes_ + 1 && last != '\r')) {
    throw TransportError(TransportError::Code::dataLengthExceedsMaximum,
                         "an event-stream line is longer than " + text::decimal(maxLineBytes_) + " bytes");
  }
  buffer_.append(bytes);
}

}  // namespace bv
