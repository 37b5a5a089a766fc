#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "api/client/http_transport.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"

namespace bv {

// Whether the workspace server answers, as the app's requests find it. The
// first answer after a request that could not reach it means the server is
// back: the waits whose own attempt could not reach it either (a reload, a
// revoke, the runner's claims, the main window's page) may try again, so
// that they all recover together instead of each on its own longest wait.
// A gateway's 502, 503 or 504 is neither: it says the server behind it is
// away, and that route keeps its own backoff (see ServerReturnWait).
//
// Noted from any thread; followers are called on the main queue.
class ServerAnswers {
 public:
  explicit ServerAnswers(MainQueue& queue) : returns_(queue, 0) {}
  ServerAnswers(const ServerAnswers&) = delete;
  ServerAnswers& operator=(const ServerAnswers&) = delete;

  // The server answered a request (whatever it said).
  void noteAnswered();
  // Nothing answered a request: no connection, a transport failure.
  void noteUnreached();
  // How many times the server came back.
  const Observable<std::uint64_t>& returns() const { return returns_; }

  // Calls `back` on the main queue each time the server comes back after
  // the moment of this call; not for a return before it.
  Subscription whenBack(std::function<void()> back);

 private:
  std::atomic<bool> unreached_{false};
  std::atomic<std::uint64_t> count_{0};
  Observable<std::uint64_t> returns_;
};

// Whether a status is a gateway's for a server behind it that did not answer.
bool isGatewayUnreached(int status);

// Carries requests through `inner` and notes in `answers` whether each
// reached the server. A stop, and a gateway's answer for a server behind it,
// note nothing.
class AnswerNotingTransport final : public HTTPTransport {
 public:
  AnswerNotingTransport(std::shared_ptr<HTTPTransport> inner, std::shared_ptr<ServerAnswers> answers)
      : inner_(std::move(inner)), answers_(std::move(answers)) {}

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;
  HTTPResponse stream(const HTTPRequest& request, const LineCallback& onLine, std::stop_token stop) override;

 private:
  HTTPResponse noted(const std::function<HTTPResponse()>& load, const std::stop_token& stop);

  const std::shared_ptr<HTTPTransport> inner_;
  const std::shared_ptr<ServerAnswers> answers_;
};

}  // namespace bv
