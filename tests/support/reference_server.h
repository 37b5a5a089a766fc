#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "support/node_server.h"

namespace bv::test {

// The reference workspace server (tests/server) running as a child process on
// a free loopback port for the lifetime of this object. Its standard input is
// a pipe from this process, so it also exits when the test process dies.
//
// Starting throws std::runtime_error (which fails the test) when Node or the
// server's packages are missing or the server does not report its port; the
// message carries the server's standard error.
class ReferenceServer {
 public:
  // Where the desktop API lives on the server.
  static constexpr std::string_view kDesktopPath = "/api/internal/desktop/v1";

  ReferenceServer();
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  int port() const { return server_.port(); }
  // "http://127.0.0.1:<port>"
  std::string origin() const { return server_.origin(); }
  // origin() followed by a path starting with "/".
  std::string url(std::string_view path) const { return server_.url(path); }

  // Forgets all state, scripted answers and logged requests.
  void reset();
  // Queues answers for a route "METHOD /path"; responsesJson is a JSON array
  // of {"status":…, "headers":{…}, "body":…}. Requests to that method and
  // path get them in order before the server's own handling resumes.
  void script(std::string_view route, std::string_view responsesJson);
  // {"requests":[{"method","path","query","headers","body"}…]}: every request
  // received since the start or the last reset, control requests excepted.
  std::string requestsJson();
  // The desktop API requests received, as "METHOD path" below kDesktopPath.
  std::vector<std::string> desktopRoutes();
  // How many of those were `route`.
  std::size_t desktopRouteCount(std::string_view route);
  // The bodies of the desktop API requests received with `method` on paths
  // ending in `suffix`, as JSON (an empty body as null).
  std::vector<json::Value> desktopBodies(std::string_view method, std::string_view suffix);

  // POSTs body to "/__control/<path>" and returns the JSON answer; a status
  // other than 200 throws with the server's answer.
  json::Value control(std::string_view path, const json::Value& body);
  // GET "/__control/state".
  json::Value state();

  // Ends the server, as a server that went away; restart() brings it back
  // on the same port, with none of its state.
  void stop() { server_.stop(); }
  void restart() { server_.restart(); }

  // What the server wrote to its standard error so far.
  std::string stderrText() const { return server_.stderrText(); }

 private:
  NodeServer server_;
};

}  // namespace bv::test
