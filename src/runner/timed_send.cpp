/*
 * Bounds one HTTP send by a time limit. A helper thread sleeps for the limit and, if it wakes
 * before the answer, marks the send expired and stops the load; the caller's stop is forwarded
 * into the same load source. A Cancelled from the transport becomes a timeout only when the limit
 * fired and the caller did not stop.
 */
#include "runner/timed_send.h"

#include <atomic>
#include <string>
#include <thread>

#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/thread_name.h"
#include "core/text/number_text.h"

namespace bv {

HTTPResponse sendWithin(HTTPTransport& transport, Sleeper& sleeper, const HTTPRequest& request, double seconds,
                        std::stop_token stop) {
  throwIfCancelled(stop);
  std::stop_source load;
  std::atomic<bool> expired{false};
  std::stop_callback forwardStop(stop, [&load] { load.request_stop(); });
  // Declared last so it is stopped and joined before the rest goes.
  std::jthread limit([&](std::stop_token answered) {
    nameThisThread("bv-send-limit");
    try {
      sleeper.sleep(seconds, answered);
    } catch (const Cancelled&) {
      return;  // the answer came first
    }
    // expired is set before the stop request, so the catch below sees it whenever the limit caused
    // the cancel.
    expired = true;
    load.request_stop();
  });
  try {
    return transport.send(request, load.get_token());
  } catch (const Cancelled&) {
    // Both stops may have fired; the caller's stop takes precedence and passes on as Cancelled.
    if (expired && !stop.stop_requested()) {
      throw TransportError(TransportError::Code::timedOut,
                           "no answer within " + text::shortestDecimal(seconds) + " seconds")
          .setWaitedSeconds(seconds);
    }
    throw;
  }
}

}  // namespace bv
