#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/wire/bridge_limits.h"
#include "bridge/wire/capture_message.h"

namespace bv {

// The outcome of handing one capture to the app.
struct BridgeClientResult {
  enum class Kind { queuedForConfirmation, appUnavailable, rejected };
  Kind kind = Kind::appUnavailable;
  std::string reason;  // for rejected
  bool operator==(const BridgeClientResult&) const = default;

  static BridgeClientResult queuedForConfirmation() { return {Kind::queuedForConfirmation, {}}; }
  static BridgeClientResult appUnavailable() { return {Kind::appUnavailable, {}}; }
  static BridgeClientResult rejected(std::string reason) { return {Kind::rejected, std::move(reason)}; }
};

// The sending end of the bridge. Never throws: every failure is a result.
namespace DevBridgeClient {

struct Options {
  // Each read and write, and the connect, waits at most this long.
  std::chrono::milliseconds ioTimeout{5000};
  // The whole wait for an answer, over every path tried, ends this long after
  // the start however the app paces its bytes; an app that has not answered
  // by then counts as unavailable.
  std::chrono::milliseconds deadline{BridgeLimits::exchangeDeadline};
};

// Tries the candidate socket paths in order; the first answer other than
// appUnavailable is the result.
BridgeClientResult sendToRunningApp(const BridgeCaptureMessage& message);
BridgeClientResult sendToRunningApp(const BridgeCaptureMessage& message,
                                    const std::vector<std::filesystem::path>& socketPaths, Options options = {});

// One exchange with the app listening at `socketPath`. The socket's folder
// must be private to the user before anything is sent. `tokenOverride`, when
// given, is sent instead of the token file's content, even when empty.
BridgeClientResult send(const BridgeCaptureMessage& message, const std::filesystem::path& socketPath,
                        const std::optional<std::string>& tokenOverride, Options options = {});

}  // namespace DevBridgeClient
}  // namespace bv
