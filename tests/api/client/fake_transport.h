#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/client/http_transport.h"
#include "core/json/value.h"

namespace bv::test {

inline constexpr std::string_view kBaseURL = "http://127.0.0.1:3000/api/internal/desktop/v1";
// The route of a model inference, streamed or whole.
inline const std::string kInferRoute = "POST model/infer";

// One scripted answer.
struct FakeAnswer {
  int status = 200;
  HTTPHeaders headers;
  std::string body;
  // A streamed event-stream answer is cut into chunks of this many bytes
  // (0: one chunk) and split into lines as the real transport does.
  std::size_t chunkSize = 0;
  // Runs on the loading thread before the answer is given: may block, and
  // may throw to fail the load.
  std::function<void(const HTTPRequest&, std::stop_token)> before;
};

FakeAnswer jsonAnswer(int status, std::string body, HTTPHeaders headers = {});
FakeAnswer eventStream(std::string body, std::size_t chunkSize = 0);

// An HTTPTransport that answers from per-route queues ("POST runs/claim",
// the path relative to the base address, as encoded) and records every
// request. Thread-safe. A request without a scripted answer fails to load.
class FakeTransport final : public HTTPTransport {
 public:
  void script(std::string route, FakeAnswer answer);

  std::vector<HTTPRequest> requests() const;
  // The route of each request, in order.
  std::vector<std::string> routes() const;
  std::size_t count(std::string_view route) const;

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;
  HTTPResponse stream(const HTTPRequest& request, const LineCallback& onLine, std::stop_token stop) override;

  static std::string routeOf(const HTTPRequest& request);

 private:
  FakeAnswer take(const HTTPRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, std::deque<FakeAnswer>> scripts_;
  std::vector<HTTPRequest> requests_;
};

// A one-way gate that threads wait at until a test opens it. Waiting gives
// up (false, with a test failure) after a generous bound, so a broken test
// fails instead of hanging.
class Gate {
 public:
  void open();
  bool isOpen() const;
  bool wait(std::stop_token stop = {});

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any opened_;
  bool open_ = false;
};

// The claims of a request's "DPoP" proof.
json::Value proofClaims(const HTTPRequest& request);

}  // namespace bv::test
