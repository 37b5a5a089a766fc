#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "bridge/wire/capture_message.h"
#include "bridge/wire/replies.h"

namespace bv {

// Decides about one valid capture. Called on a connection's worker thread,
// possibly for several connections at once; user-interface work must be moved
// to the main queue by the handler itself.
using BridgeCaptureHandler = std::function<BridgeDecision(const BridgeCaptureMessage&)>;

// The receiving end of the capture bridge.
class BridgeTransport {
 public:
  virtual ~BridgeTransport() = default;
  // Throws BridgeError.
  virtual void start(BridgeCaptureHandler onCapture) = 0;
  // Stops receiving and removes what start created.
  virtual void stop() = 0;
};

// Owns one transport and forwards to it.
class BridgeListener {
 public:
  explicit BridgeListener(std::unique_ptr<BridgeTransport> transport) : transport_(std::move(transport)) {}
  void start(BridgeCaptureHandler onCapture) { transport_->start(std::move(onCapture)); }
  void stop() { transport_->stop(); }
  BridgeTransport& transport() { return *transport_; }

 private:
  std::unique_ptr<BridgeTransport> transport_;
};

// A transport kept for the product's signed builds; it never starts here.
class XPCBridgeTransport final : public BridgeTransport {
 public:
  static constexpr std::string_view machServiceName = "com.brivanta.mac.bridge";
  static constexpr std::string_view hostIdentifier = "com.brivanta.mac.native-host";
  static constexpr std::string_view teamIdentifier = "";
  static constexpr std::string_view peerRequirement =
      "anchor apple generic and certificate leaf[subject.OU] == \"\" and identifier "
      "\"com.brivanta.mac.native-host\"";

  // Always throws BridgeError::releaseGate.
  void start(BridgeCaptureHandler onCapture) override;
  void stop() override {}
};

}  // namespace bv
