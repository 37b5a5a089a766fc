/*
 * Builds each BridgeError case from a kind, the caller's text kept as given, and a description
 * that what() returns.
 */
#include "bridge/app/bridge_error.h"

namespace bv {

BridgeError BridgeError::releaseGate(std::string text) {
  // The description is built before text is moved into the error; moving first would leave the
  // prefix beside an empty string.
  const std::string description = "release gate: " + text;
  return BridgeError(Kind::releaseGate, std::move(text), description);
}

BridgeError BridgeError::socket(std::string text) {
  const std::string description = "socket error: " + text;
  return BridgeError(Kind::socket, std::move(text), description);
}

BridgeError BridgeError::bind(std::string text) {
  const std::string description = "bind error: " + text;
  return BridgeError(Kind::bind, std::move(text), description);
}

BridgeError BridgeError::alreadyRunning() {
  // No text is given, so any two alreadyRunning errors compare equal.
  return BridgeError(Kind::alreadyRunning, {}, "bridge transport is already running");
}

}  // namespace bv
