#include "api/client/server_answers.h"

#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"

namespace bv {

void ServerAnswers::noteAnswered() {
  // Only the answer that ends an outage counts; the others cost one load.
  if (!unreached_.exchange(false)) return;
  // Two returns set at once may arrive out of order: followers take the larger.
  returns_.set(++count_);
}

void ServerAnswers::noteUnreached() { unreached_ = true; }

Subscription ServerAnswers::whenBack(std::function<void()> back) {
  // The first delivery is the count as it stands: a return before now.
  auto seen = std::make_shared<std::uint64_t>(returns_.get());
  return returns_.subscribe([seen, back = std::move(back)](std::uint64_t count) {
    if (count <= *seen) return;
    *seen = count;
    back();
  });
}

bool isGatewayUnreached(int status) { return status == 502 || status == 503 || status == 504; }

HTTPResponse AnswerNotingTransport::send(const HTTPRequest& request, std::stop_token stop) {
  return noted([&] { return inner_->send(request, stop); }, stop);
}

HTTPResponse AnswerNotingTransport::stream(const HTTPRequest& request, const LineCallback& onLine,
                                           std::stop_token stop) {
  return noted([&] { return inner_->stream(request, onLine, stop); }, stop);
}

HTTPResponse AnswerNotingTransport::noted(const std::function<HTTPResponse()>& load, const std::stop_token& stop) {
  HTTPResponse response;
  try {
    response = load();
  } catch (const Cancelled&) {
    throw;
  } catch (const TransportError&) {
    if (!stop.stop_requested()) answers_->noteUnreached();
    throw;
  }
  if (!isGatewayUnreached(response.status)) answers_->noteAnswered();
  return response;
}

}  // namespace bv
