/*
 * The XPC transport refuses to start with a release-gate error and starts nothing.
 */
#include "bridge/app/transport.h"

#include "bridge/app/bridge_error.h"

namespace bv {

void XPCBridgeTransport::start(BridgeCaptureHandler) {
  throw BridgeError::releaseGate("XPC bridge needs a Developer ID team and signed components");
}

}  // namespace bv
