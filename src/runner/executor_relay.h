#pragma once

#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/client/api_client.h"
#include "core/concurrency/sleeper.h"
#include "core/concurrency/worker_thread.h"
#include "runner/local_executor_mcp_client.h"

namespace bv {

// Lets the workspace server use the tool server on this computer: registers
// the local endpoint, polls the server for relay frames, runs each frame's
// tool through the local MCP client and posts the result back.
//
// start() and stop() return at once and may be called from any thread; the
// loop runs on a thread the relay owns. Once stopped, a loop may still be
// finishing a request; a loop started after it waits for it to end, so two
// loops never overlap.
class ExecutorRelay {
 public:
  // The tools a frame may name; each runs on the tool server under its name.
  static constexpr std::array<std::string_view, 3> kTools{"search", "describe", "call"};
  static constexpr std::string_view kLabel = "Executor on this Mac";
  static constexpr std::string_view kUnsupportedTool = "Unsupported Executor relay tool.";
  // A failure's text is cut to this many characters before it is sent.
  static constexpr std::size_t kMaxErrorCharacters = 1800;
  static constexpr double kFirstBackoffSeconds = 2;
  static constexpr double kMaxBackoffSeconds = 30;

  // The client, the MCP client and the sleeper must outlive the relay.
  ExecutorRelay(APIClient& client, LocalExecutorMCPClient& local, std::shared_ptr<Sleeper> sleeper);
  // Stops the loop and waits for it.
  ~ExecutorRelay();
  ExecutorRelay(const ExecutorRelay&) = delete;
  ExecutorRelay& operator=(const ExecutorRelay&) = delete;

  // Starts a loop unless one is held, even one that has ended by itself.
  void start();
  // Stops the loop held, if any, and forgets it.
  void stop();
  // A loop is held (running, or ended by itself and not yet stopped).
  bool isStarted() const;

  // The loop; returns when it ends (stopped, or the session is gone) and
  // never fails.
  void run(std::stop_token stop);

  // How long to wait after a poll without frames: the server's hint as
  // serverWait() bounds it, 2 s without one.
  static double emptyPollWait(std::optional<double> retryAfterSeconds);

 private:
  // Runs one frame's tool and completes the frame; only a stop escapes.
  void handleFrame(const ExecutorRelayFrame& frame, std::stop_token stop);
  // Completes a frame with a failure; a failure of that is dropped.
  void completeWithError(const std::string& frameId, const std::string& error, std::stop_token stop);

  APIClient& client_;
  LocalExecutorMCPClient& local_;
  const std::shared_ptr<Sleeper> sleeper_;

  mutable std::mutex mutex_;
  WorkerThread task_;
  // The last stopped loop, until the next loop takes it over and waits for it.
  WorkerThread stopped_;
};

// The text sent for a failure: its ordinary text form, cut to the limit.
std::string relayFailureText(const std::exception_ptr& failure);

}  // namespace bv
