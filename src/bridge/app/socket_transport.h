#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/app/transport.h"
#include "bridge/wire/bridge_limits.h"
#include "bridge/wire/bridge_location.h"
#include "bridge/wire/frame.h"
#include "core/concurrency/stop_wake.h"
#include "core/files/unique_fd.h"

namespace bv {

class ConnectionPool;

// Admits or refuses the process at the other end of a connected socket; logs why it refuses.
using BridgePeerCheck = std::function<bool(int fd)>;

struct BridgeSocketOptions {
  // Each blocking read or write waits at most this long for progress.
  std::chrono::milliseconds ioTimeout{5000};
  // Receiving the auth and capture frames must finish within this time after
  // the connection was accepted, however the peer paces its bytes.
  std::chrono::milliseconds connectionDeadline{BridgeLimits::exchangeDeadline};
  // Connections handled at once; further ones wait in the listen backlog.
  std::size_t maxConnections = 4;
  // Secure random bytes for the session token; a failure stops the start.
  std::function<std::string(std::size_t)> randomBytes;
  // Accepts one connection on the listening socket (a seam for tests); -1 and errno on failure.
  std::function<int(int listenFd)> accept;
};

// The capture bridge on a unix-domain socket in the user's private runtime
// folder, with a session token file beside it. One auth frame, one capture
// frame and one reply frame per connection. Its paths are the host's too.
class DevSocketBridgeTransport final : public BridgeTransport, public BridgeSocketPaths {
 public:
  // The app's transport: its own socket path, the session token, and the
  // check that the peer is this user's shipped host program.
  static std::unique_ptr<DevSocketBridgeTransport> forCurrentApp();

  // Creates nothing on disk.
  DevSocketBridgeTransport(std::filesystem::path socketPath, BridgePeerCheck peerVerifier, bool requireToken,
                           BridgeSocketOptions options = {});
  ~DevSocketBridgeTransport() override;
  DevSocketBridgeTransport(const DevSocketBridgeTransport&) = delete;
  DevSocketBridgeTransport& operator=(const DevSocketBridgeTransport&) = delete;

  // Returns once the socket listens. Throws BridgeError and then leaves no
  // socket, no token file and no loop behind.
  void start(BridgeCaptureHandler onCapture) override;
  // Removes the socket and token files and ends the accept loop; waits for
  // connections under way (each bounded by the connection deadline), so it
  // must not be called from the capture handler.
  void stop() override;

  const std::filesystem::path& socketPath() const { return socketPath_; }
  bool isRunning() const;

 private:
  void acceptLoop(std::stop_token stop, int listenFd, int wakeFd);
  void handleConnection(int fd, BridgeFrame::Deadline deadline);
  bool presentsSessionToken(int fd, BridgeFrame::Deadline deadline);
  void cleanUpFailedStart();

  const std::filesystem::path socketPath_;
  const BridgePeerCheck peerVerifier_;
  const bool requireToken_;
  const BridgeSocketOptions options_;

  // Serialises start and stop, which wait for threads.
  std::mutex lifecycle_;
  // Guards the three fields below; held only for short state changes.
  mutable std::mutex lock_;
  int listenFD_ = -1;
  bool running_ = false;
  std::optional<std::string> sessionToken_;

  // Owned by start/stop under lifecycle_.
  UniqueFd listenSocket_;
  // Wakes the accept loop for stop().
  std::optional<StopWake> acceptWake_;
  UniqueFd lockFile_;
  BridgeCaptureHandler onCapture_;
  std::unique_ptr<ConnectionPool> pool_;
  std::jthread acceptThread_;
};

}  // namespace bv
