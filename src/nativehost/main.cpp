#include <csignal>

#include "bridge/wire/bridge_client.h"
#include "nativehost/native_host.h"

int main() {
  // A browser that closed the pipe makes the reply write fail instead of ending the program.
  std::signal(SIGPIPE, SIG_IGN);
  return bv::nativehost::run(
      0, 1, 2, [](const bv::BridgeCaptureMessage& message) { return bv::DevBridgeClient::sendToRunningApp(message); });
}
