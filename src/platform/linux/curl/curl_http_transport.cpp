#include "platform/linux/curl/curl_http_transport.h"

#include <stop_token>

#include "api/client/response_reader.h"
#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"
#include "core/net/url_parts.h"
#include "core/text/number_text.h"
#include "platform/linux/curl/curl_load.h"

namespace bv {

namespace {

void initializeCurlOnce() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) throw TransportError(TransportError::Code::unknown, curl_easy_strerror(result));
}

std::string seconds(std::chrono::milliseconds duration) {
  return text::shortestDecimal(static_cast<double>(duration.count()) / 1000.0);
}

// "host" or "host:port" of a request's address; empty when it has none.
std::string hostOf(const std::string& url) {
  const auto parts = splitURL(url);
  if (!parts || !parts->host) return {};
  return *parts->host + (parts->port && !parts->port->empty() ? ":" + *parts->port : "");
}

}  // namespace

CurlHTTPTransport::CurlHTTPTransport(std::chrono::milliseconds idleLimit) : idleLimit_(idleLimit) {
  initializeCurlOnce();
}

HTTPResponse CurlHTTPTransport::send(const HTTPRequest& request, std::stop_token stop) {
  return load(request, nullptr, std::move(stop));
}

HTTPResponse CurlHTTPTransport::stream(const HTTPRequest& request, const LineCallback& onLine, std::stop_token stop) {
  return load(request, onLine, std::move(stop));
}

HTTPResponse CurlHTTPTransport::load(const HTTPRequest& request, LineCallback onLine, std::stop_token stop) {
  throwIfCancelled(stop);
  ResponseReader reader(std::move(onLine), stop);
  try {
    CurlLoad load(request, handles_.take());
    {
      // Ends before the handles leave the load: a wake must find them.
      std::stop_callback wakeOnStop(stop, [&load] { load.wake(); });
      for (;;) {
        const bool running = load.perform();
        if (load.head().complete() && !reader.hasHead()) reader.head(load.head().status(), load.head().takeHeaders());
        if (std::string body = load.takeBody(); !body.empty()) {
          reader.data(body);
          // Time spent with the caller's line callback is not the peer's idling.
          load.touch();
        }
        if (!running) break;
        throwIfCancelled(stop);
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(CurlLoad::Clock::now() - load.lastActivity());
        if (idle >= idleLimit_) {
          throw TransportError(TransportError::Code::timedOut,
                               "nothing was sent or received for " + seconds(idleLimit_) + " seconds")
              .setWaitedSeconds(static_cast<double>(idleLimit_.count()) / 1000.0);
        }
        load.wait(idleLimit_ - idle);
        throwIfCancelled(stop);
      }
      load.checkResult();
    }
    HTTPResponse response = reader.finish();
    // Only a load that ended well hands its connection on; the others' go.
    handles_.giveBack(load.release());
    return response;
  } catch (const Cancelled&) {
    throw;
  } catch (TransportError& error) {
    if (stop.stop_requested()) throw Cancelled{};
    // The person told about it learns which server did not answer.
    if (error.host().empty()) error.setHost(hostOf(request.url));
    throw;
  } catch (...) {
    // Whatever a stopped load reports, the caller asked for the stop.
    if (stop.stop_requested()) throw Cancelled{};
    throw;
  }
}

}  // namespace bv
