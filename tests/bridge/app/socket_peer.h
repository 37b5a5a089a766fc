#pragma once

// A raw client of the bridge socket, for tests that must send what the real
// client never would.

#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "bridge/wire/frame.h"
#include "bridge/wire/replies.h"
#include "bridge/wire/unix_socket.h"
#include "core/files/unique_fd.h"
#include "core/json/codec.h"

namespace bv::test {

class SocketPeer {
 public:
  explicit SocketPeer(const std::filesystem::path& socketPath,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    setSocketTimeouts(fd_.get(), timeout);
    const auto address = unixSocketAddress(socketPath);
    if (!address) throw std::runtime_error("socket path too long");
    connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) == 0;
  }

  bool connected() const { return connected_; }
  int fd() const { return fd_.get(); }

  void sendFrame(std::string_view payload) { BridgeFrame::writePayload(payload, fd_.get()); }
  void sendRaw(std::string_view bytes) { BridgeFrame::writeExact(fd_.get(), bytes); }
  void sendToken(const std::string& token) { sendFrame(authPayload(token)); }
  // False when the app has already closed the connection.
  bool trySendFrame(std::string_view payload) {
    try {
      sendFrame(payload);
      return true;
    } catch (const BridgeFrameError&) {
      return false;
    }
  }

  bool trySendToken(const std::string& token) { return trySendFrame(authPayload(token)); }

  // The reply, or nothing when the app closed the connection without one.
  std::optional<BridgeAppReply> reply() {
    try {
      return json::decodeText(BridgeFrame::readPayload(fd_.get()), decodeBridgeAppReply);
    } catch (const BridgeFrameError& error) {
      if (error.kind() == BridgeFrameError::Kind::truncated ||
          (error.kind() == BridgeFrameError::Kind::io && error.value() == ECONNRESET)) {
        return std::nullopt;
      }
      throw;
    }
  }

 private:
  static std::string authPayload(const std::string& token) { return json::write(encode(BridgeAuthFrame{token})); }

  UniqueFd fd_;
  bool connected_ = false;
};

}  // namespace bv::test
