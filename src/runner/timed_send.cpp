#include "runner/timed_send.h"

#include <atomic>
#include <charconv>
#include <string>
#include <thread>

#include "api/transport_error.h"
#include "core/concurrency/cancelled.h"

namespace bv {

namespace {

std::string secondsText(double seconds) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, seconds).ptr;
  return std::string(digits, end);
}

}  // namespace

HTTPResponse sendWithin(HTTPTransport& transport, Sleeper& sleeper, const HTTPRequest& request, double seconds,
                        std::stop_token stop) {
  throwIfCancelled(stop);
  std::stop_source load;
  std::atomic<bool> expired{false};
  std::stop_callback forwardStop(stop, [&load] { load.request_stop(); });
  // Declared last so it is stopped and joined before the rest goes.
  std::jthread limit([&](std::stop_token answered) {
    try {
      sleeper.sleep(seconds, answered);
    } catch (const Cancelled&) {
      return;  // the answer came first
    }
    expired = true;
    load.request_stop();
  });
  try {
    return transport.send(request, load.get_token());
  } catch (const Cancelled&) {
    if (expired && !stop.stop_requested()) {
      throw TransportError(TransportError::Code::timedOut, "no answer within " + secondsText(seconds) + " seconds");
    }
    throw;
  }
}

}  // namespace bv
