/*
 * Implements the scripted fake transport and the test gate. script queues answers per route under
 * one mutex, and send and stream each record the request and pop that route's front answer through
 * take, so one route's answers come out in the order they were scripted. Both then run the
 * answer's before hook outside the lock, so a hook that blocks on a Gate does not stall other
 * threads loading meanwhile. stream feeds the body through a real ResponseReader, so its line
 * splitting and bounds match the client's own path. proofClaims pulls the claims part out of a
 * DPoP header for assertions.
 */
#include "fake_transport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "api/client/response_reader.h"
#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"
#include "core/crypto/base64.h"
#include "core/json/parse.h"

namespace bv::test {

FakeAnswer jsonAnswer(int status, std::string body, HTTPHeaders headers) {
  // try_emplace keeps a content type the caller already passed, so a test can override the JSON
  // default.
  headers.try_emplace("content-type", "application/json");
  return FakeAnswer{status, std::move(headers), std::move(body), 0, {}};
}

FakeAnswer eventStream(std::string body, std::size_t chunkSize) {
  return FakeAnswer{200, {{"content-type", "text/event-stream"}}, std::move(body), chunkSize, {}};
}

void FakeTransport::script(std::string route, FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  scripts_[std::move(route)].push_back(std::move(answer));
}

std::vector<HTTPRequest> FakeTransport::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeTransport::routes() const {
  std::vector<std::string> out;
  // Works on the copy that requests() returns under the lock, so the mutex is not held while
  // routes are built.
  for (const HTTPRequest& r : requests()) out.push_back(routeOf(r));
  return out;
}

std::size_t FakeTransport::count(std::string_view route) const {
  const auto all = routes();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), route));
}

std::string FakeTransport::routeOf(const HTTPRequest& request) {
  std::string path = request.url;
  const std::string prefix = std::string(kBaseURL) + "/";
  // For example, POST to the base address plus "/runs/claim" gives "POST runs/claim"; a URL
  // outside the base keeps its whole text.
  if (path.starts_with(prefix)) path.erase(0, prefix.size());
  return request.method + " " + path;
}

FakeAnswer FakeTransport::take(const HTTPRequest& request) {
  const std::string route = routeOf(request);
  std::lock_guard lock(mutex_);
  // The request is recorded before the lookup, so a request that fails for want of a script still
  // shows in requests(), routes() and count().
  requests_.push_back(request);
  auto queue = scripts_.find(route);
  if (queue == scripts_.end() || queue->second.empty()) {
    // An unscripted route fails as a connection error, not as a test assertion, so the client's
    // own transport-error handling runs.
    throw TransportError(TransportError::Code::cannotConnectToHost, "no scripted answer for " + route);
  }
  FakeAnswer answer = std::move(queue->second.front());
  queue->second.pop_front();
  return answer;
}

HTTPResponse FakeTransport::send(const HTTPRequest& request, std::stop_token stop) {
  // Checked before take, so an already cancelled request is neither recorded nor consumes a
  // scripted answer.
  throwIfCancelled(stop);
  FakeAnswer answer = take(request);
  if (answer.before) answer.before(request, stop);
  // A stop that arrives while the before hook blocks ends the load in Cancelled instead of
  // returning the answer.
  throwIfCancelled(stop);
  return HTTPResponse{answer.status, answer.headers, answer.body};
}

HTTPResponse FakeTransport::stream(const HTTPRequest& request, const LineCallback& onLine, std::stop_token stop) {
  throwIfCancelled(stop);
  FakeAnswer answer = take(request);
  if (answer.before) answer.before(request, stop);
  ResponseReader reader(onLine, stop);
  reader.head(answer.status, answer.headers);
  const std::string_view body = answer.body;
  // chunkSize 0 means the whole body in one chunk; for example a body "abcde" with chunkSize 2 is
  // delivered as "ab", "cd", "e". The max with 1 keeps the step from being zero.
  const std::size_t step = answer.chunkSize == 0 ? std::max<std::size_t>(body.size(), 1) : answer.chunkSize;
  for (std::size_t at = 0; at < body.size(); at += step) reader.data(body.substr(at, step));
  // finish flushes a last line without its line feed and returns the status, headers and collected
  // body.
  return reader.finish();
}

void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  // Notified after the lock is released, so woken waiters do not block at once on the mutex.
  opened_.notify_all();
}

bool Gate::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool Gate::wait(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // The wait ends when the gate opens, when stop is requested, or after 20 seconds; the result is
  // whether the gate is open.
  const bool opened = opened_.wait_for(lock, stop, std::chrono::seconds(20), [this] { return open_; });
  // Only a timeout is a test failure; tests stop waits on purpose and expect a plain false then.
  if (!opened && !stop.stop_requested()) ADD_FAILURE() << "a gate was never opened";
  return opened;
}

json::Value proofClaims(const HTTPRequest& request) {
  const auto proof = request.headers.find("DPoP");
  if (proof == request.headers.end()) {
    ADD_FAILURE() << "request without a proof";
    return {};
  }
  const std::string& text = proof->second;
  const auto first = text.find('.');
  // The proof is three dot-separated parts; the claims are the text between the first and second
  // dots.
  const auto second = text.find('.', first + 1);
  const auto claims = base64urlDecode(std::string_view(text).substr(first + 1, second - first - 1));
  if (!claims) {
    ADD_FAILURE() << "proof claims are not base64url";
    return {};
  }
  return json::parse(*claims);
}

}  // namespace bv::test
