/*
 * Here the XPC transport never starts: start always throws a release-gate BridgeError and ignores
 * the handler.
 */
#include "bridge/core/transport.h"

#include "bridge/core/bridge_error.h"

namespace bv {

void XPCBridgeTransport::start(BridgeCaptureHandler) {
  throw BridgeError::releaseGate("XPC bridge needs a Developer ID team and signed components");
}

}  // namespace bv
