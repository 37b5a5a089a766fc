#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace bv {

using HTTPHeaders = std::map<std::string, std::string>;

struct HTTPRequest {
  std::string method;
  std::string url;      // the full address, query included
  HTTPHeaders headers;  // sent unchanged
  std::optional<std::string> body;
  bool operator==(const HTTPRequest&) const = default;
};

struct HTTPResponse {
  int status = 0;
  HTTPHeaders headers;  // names lower-cased
  std::string body;     // empty for an event stream that was delivered as lines
  bool operator==(const HTTPResponse&) const = default;
};

// Called with each line of an event stream, in arrival order; the next line
// waits until it returns.
using LineCallback = std::function<void(std::string_view line)>;

// Loads requests. Every status comes back as an HTTPResponse; only a failure to
// load at all throws (TransportError). A stop ends a call in bv::Cancelled.
class HTTPTransport {
 public:
  virtual ~HTTPTransport() = default;

  virtual HTTPResponse send(const HTTPRequest& request, std::stop_token stop) = 0;

  // As send, except that a successful event-stream answer is handed to onLine
  // line by line while it arrives, and the answer comes back with an empty body.
  virtual HTTPResponse stream(const HTTPRequest& request, const LineCallback& onLine, std::stop_token stop) = 0;
};

}  // namespace bv
