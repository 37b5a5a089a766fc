#include "bridge/wire/frame.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/text/number_text.h"

namespace bv {
namespace {

// The socket's receive time-out, which a wait in poll must honour as read would.
std::optional<std::chrono::milliseconds> receiveTimeout(int fd) {
  timeval value{};
  socklen_t length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, &length) != 0) return std::nullopt;
  const auto timeout = std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
  if (timeout <= std::chrono::microseconds::zero()) return std::nullopt;
  return std::chrono::ceil<std::chrono::milliseconds>(timeout);
}

// Waits until the descriptor is readable, for at most the per-read time-out
// and never past the deadline.
void waitReadable(int fd, BridgeFrame::Deadline deadline, std::optional<std::chrono::milliseconds> perRead) {
  const auto now = std::chrono::steady_clock::now();
  const BridgeFrame::Deadline until = perRead ? std::min(deadline, now + *perRead) : deadline;
  for (;;) {
    const auto remaining = until - std::chrono::steady_clock::now();
    if (remaining <= std::chrono::steady_clock::duration::zero()) throw BridgeFrameError::timeout();
    // Rounded up, so a wait never ends just short of its end and spins.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(milliseconds, 60'000)));
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) throw BridgeFrameError::io(errno);
  }
}

// The bytes one read or write moved, or 0 when a signal interrupted it and it
// is tried again. `nothingMoved` is the failure when it moved none (the peer
// ended the stream); a descriptor's time-out is timeout(), any other error
// io(errno).
std::size_t bytesMoved(ssize_t n, BridgeFrameError (*nothingMoved)()) {
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0) throw nothingMoved();
  if (errno == EINTR) return 0;
  if (errno == EAGAIN || errno == EWOULDBLOCK) throw BridgeFrameError::timeout();
  throw BridgeFrameError::io(errno);
}

}  // namespace

BridgeFrameError BridgeFrameError::frameTooLarge(std::uint64_t length) {
  return BridgeFrameError(Kind::frameTooLarge, static_cast<std::int64_t>(length),
                          "message too large (" + text::decimal(length) + " bytes)");
}

BridgeFrameError BridgeFrameError::io(int errorNumber) {
  return BridgeFrameError(Kind::io, errorNumber, "socket error " + text::decimal(errorNumber));
}

BridgeFrameError BridgeFrameError::emptyFrame() { return BridgeFrameError(Kind::emptyFrame, 0, "empty message"); }

BridgeFrameError BridgeFrameError::truncated() { return BridgeFrameError(Kind::truncated, 0, "truncated message"); }

BridgeFrameError BridgeFrameError::timeout() { return BridgeFrameError(Kind::timeout, 0, "message timed out"); }

namespace BridgeFrame {

std::string readExact(int fd, std::int64_t count, std::optional<Deadline> deadline) {
  if (count < 1) return {};
  std::string bytes(static_cast<std::size_t>(count), '\0');
  std::size_t filled = 0;
  const auto perRead = deadline ? receiveTimeout(fd) : std::nullopt;
  while (filled < bytes.size()) {
    if (deadline) waitReadable(fd, *deadline, perRead);
    filled += bytesMoved(::read(fd, bytes.data() + filled, bytes.size() - filled), BridgeFrameError::truncated);
  }
  return bytes;
}

std::size_t decodeLength(std::string_view header) {
  if (header.size() != 4) throw BridgeFrameError::truncated();
  std::uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(header[static_cast<size_t>(i)]);
  if (length == 0) throw BridgeFrameError::emptyFrame();
  if (length > maxPayloadBytes) throw BridgeFrameError::frameTooLarge(length);
  return length;
}

std::string encode(std::string_view payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string frame;
  frame.reserve(4 + payload.size());
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((length >> (8 * i)) & 0xFF);
  frame.append(payload);
  return frame;
}

void writeExact(int fd, std::string_view data) {
  bool socket = true;
  std::size_t written = 0;
  while (written < data.size()) {
    const char* from = data.data() + written;
    const std::size_t size = data.size() - written;
    ssize_t n = socket ? ::send(fd, from, size, MSG_NOSIGNAL) : ::write(fd, from, size);
    if (n < 0 && socket && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    written += bytesMoved(n, [] { return BridgeFrameError::io(EPIPE); });
  }
}

std::string readPayload(int fd, std::optional<Deadline> deadline) {
  const std::string header = readExact(fd, 4, deadline);
  return readExact(fd, static_cast<std::int64_t>(decodeLength(header)), deadline);
}

void writePayload(std::string_view payload, int fd) { writeExact(fd, encode(payload)); }

}  // namespace BridgeFrame
}  // namespace bv
