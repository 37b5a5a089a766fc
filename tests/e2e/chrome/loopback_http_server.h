#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/files/unique_fd.h"

namespace bv::test {

struct HttpRequest {
  std::string method;
  std::string path;  // as sent, query included
  std::string body;
};

struct HttpAnswer {
  int status = 200;
  std::string body;  // sent as application/json
};

// A small HTTP/1.1 server on a free port of 127.0.0.1, for a browser under
// test to talk back to. One request per connection; each connection has its
// own thread, so a handler may wait without holding up other requests.
class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;

  // Listens at once. Throws std::runtime_error.
  explicit LoopbackHttpServer(Handler handler);
  // Stops accepting and waits for the connections under way; handlers that
  // wait must return by then.
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string origin() const;

 private:
  void acceptLoop();
  void serve(UniqueFd connection);

  Handler handler_;
  UniqueFd listener_;
  int port_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::thread> connections_;
  std::thread acceptThread_;
};

}  // namespace bv::test
