#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bv {

// A failed frame read or write. what() is the description that replies carry.
class BridgeFrameError : public std::runtime_error {
 public:
  enum class Kind {
    frameTooLarge,  // a received length above BridgeFrame::maxPayloadBytes
    io,             // a read or write failed with errorNumber()
    emptyFrame,     // a received length of 0
    truncated,      // the stream ended early, or a header was not 4 bytes
    timeout,        // no progress within a descriptor's time-out or the exchange's deadline
  };

  static BridgeFrameError frameTooLarge(std::uint64_t length);
  static BridgeFrameError io(int errorNumber);
  static BridgeFrameError emptyFrame();
  static BridgeFrameError truncated();
  static BridgeFrameError timeout();

  Kind kind() const noexcept { return kind_; }
  // The length of frameTooLarge, the error number of io; 0 otherwise.
  std::int64_t value() const noexcept { return value_; }
  std::string description() const { return what(); }

  friend bool operator==(const BridgeFrameError& a, const BridgeFrameError& b) {
    return a.kind_ == b.kind_ && a.value_ == b.value_;
  }

 private:
  BridgeFrameError(Kind kind, std::int64_t value, const std::string& description)
      : std::runtime_error(description), kind_(kind), value_(value) {}
  Kind kind_;
  std::int64_t value_;
};

// Length-prefixed frames (4-byte little-endian length, then the payload) on
// pipes and sockets alike. Blocking; no state. A deadline, where given, bounds
// the whole operation on top of any time-out the descriptor has, so a peer
// that trickles bytes cannot hold a reader for long.
namespace BridgeFrame {

using Deadline = std::chrono::steady_clock::time_point;

inline constexpr std::size_t maxPayloadBytes = 32768;

// Exactly `count` bytes; a count below 1 reads nothing. Throws BridgeFrameError.
std::string readExact(int fd, std::int64_t count, std::optional<Deadline> deadline = std::nullopt);

// The payload length of a 4-byte header. Throws BridgeFrameError.
std::size_t decodeLength(std::string_view header);

// The header followed by the payload. The payload must fit 32 bits of length.
std::string encode(std::string_view payload);

// All bytes. A write to a socket whose peer is gone fails with io(EPIPE)
// rather than raising the broken-pipe signal. Throws BridgeFrameError.
void writeExact(int fd, std::string_view data);

// Header, length, payload. Throws BridgeFrameError.
std::string readPayload(int fd, std::optional<Deadline> deadline = std::nullopt);

void writePayload(std::string_view payload, int fd);

}  // namespace BridgeFrame
}  // namespace bv
