// What waits for the workspace server tries again as soon as any request of
// the app finds it back, instead of on its own longest wait.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "api/client/server_answers.h"
#include "api/client/transport_error.h"
#include "app/model/app/app_model_fixture.h"
#include "app/model/attention/attention_model.h"

namespace bv::test {
namespace {

// The server as the app's requests find it: away until `answering`; every
// request kept. While answering, a route (a part of its address) may fail
// on its own: by a status, or by nothing answering it (0).
class Server final : public HTTPTransport {
 public:
  bool answering = false;
  std::vector<HTTPRequest> asked;
  std::string failingRoute;
  int failingStatus = 503;

  HTTPResponse send(const HTTPRequest& request, std::stop_token) override {
    asked.push_back(request);
    const bool failing = !failingRoute.empty() && request.url.find(failingRoute) != std::string::npos;
    if (!answering || (failing && failingStatus == 0)) {
      throw TransportError(TransportError::Code::cannotConnectToHost, "Connection refused");
    }
    if (failing) return HTTPResponse{failingStatus, {}, "{}"};
    return HTTPResponse{200, {}, "<html></html>"};
  }
  HTTPResponse stream(const HTTPRequest& request, const LineCallback&, std::stop_token stop) override {
    return send(request, stop);
  }
};

// Asks the server for the requests for input through the app's transport.
class Fetcher final : public InputRequestFetching {
 public:
  explicit Fetcher(std::shared_ptr<HTTPTransport> transport) : transport_(std::move(transport)) {}
  int fetches = 0;
  InputRequestList inputRequests(std::stop_token stop) override {
    ++fetches;
    transport_->send(HTTPRequest{"GET", "https://brivanta.example/api/internal/desktop/v1/input-requests", {}, {}},
                     stop);
    throw std::runtime_error("not what this test looks at");
  }

 private:
  std::shared_ptr<HTTPTransport> transport_;
};

class PairedRunner final : public AttentionRunner {
 public:
  bool isPaired() const override { return true; }
  bool isPausedOrStopped() const override { return false; }
  std::optional<std::string> pairedWorkspaceSlug() const override { return "acme"; }
};

class ServerBackTest : public AppModelTest {
 protected:
  ServerBackTest() {
    background.immediate = true;
    serverAnswers = std::make_shared<ServerAnswers>(queue);
    transport = std::make_shared<AnswerNotingTransport>(server, serverAnswers);
    model = makeModel(kOrigin);
  }

  // Virtual time passes second by second, with the work it brings.
  void wait(int seconds) {
    for (int i = 0; i < seconds; ++i) queue.advance(1);
  }

  std::shared_ptr<Server> server = std::make_shared<Server>();
};

// A wait for the server, started while it is away: how often it asked.
struct Waiter {
  std::function<std::size_t()> tries;
  // What it needs to live on, and its following of the server's return.
  std::shared_ptr<void> owner;
  Subscription following;
};

TEST_F(ServerBackTest, EveryWaitBackedOffForTheServerTriesAgainWhenAnyRequestFindsItBack) {
  struct Case {
    const char* name;
    std::function<Waiter(ServerBackTest&)> start;
  };
  const Case cases[] = {
      {"the main window's page",
       [](ServerBackTest& t) {
         t.model->navigationFailed(NavigationErrorKind::other);
         return Waiter{[&t] { return t.webView->loads.size(); }, nullptr, {}};
       }},
      {"the requests for input",
       [](ServerBackTest& t) {
         auto fetcher = std::make_shared<Fetcher>(t.transport);
         auto attention =
             AttentionModel::create(t.queue, t.clock, t.background, std::make_shared<PairedRunner>(), fetcher);
         attention->startBackgroundRefresh();
         // As the app wires it.
         attention->followServer(*t.serverAnswers);
         return Waiter{[fetcher] { return static_cast<std::size_t>(fetcher->fetches); }, attention, {}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->answering = false;
    model = makeModel(kOrigin);
    const Waiter waiter = c.start(*this);

    // Ten minutes away: each wait has grown long.
    wait(600);
    const std::size_t before = waiter.tries();
    wait(5);
    EXPECT_EQ(waiter.tries(), before) << "backing off";

    // Another request of the app gets an answer (the waiter's own would
    // not have asked yet).
    server->answering = true;
    transport->send(HTTPRequest{"GET", std::string(kOrigin) + "/api/internal/desktop/v1/runs/claim", {}, {}}, {});
    queue.drain();
    EXPECT_GT(waiter.tries(), before) << "tried again at once";
  }
}

TEST_F(ServerBackTest, ARouteThatFailsBesideHealthyOnesIsAskedNoMoreOftenThanItsBackoffAllows) {
  const struct {
    const char* name;
    int status;
    // Asked in five minutes, the first at once: by the backoff after a
    // 45 s interval (67.5, 101.25, 151.9 s), or once a return is heard
    // after each 45 s floor.
    std::size_t most;
  } cases[] = {
      {"a 503 of its own", 503, 4},
      {"a gateway's 502", 502, 4},
      {"a gateway's 504", 504, 4},
      {"nothing answers that route", 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->answering = true;
    server->failingRoute = "/input-requests";
    server->failingStatus = c.status;
    auto fetcher = std::make_shared<Fetcher>(transport);
    auto attention = AttentionModel::create(queue, clock, background, std::make_shared<PairedRunner>(), fetcher);
    attention->followServer(*serverAnswers);
    attention->startBackgroundRefresh();
    // The runner claims every second (its server's hint), and is answered.
    for (int second = 0; second < 300; ++second) {
      transport->send(HTTPRequest{"POST", std::string(kOrigin) + "/api/internal/desktop/v1/runs/claim", {}, {}}, {});
      queue.advance(1);
    }
    EXPECT_GE(fetcher->fetches, 3);
    EXPECT_LE(static_cast<std::size_t>(fetcher->fetches), c.most);
  }
}

TEST_F(ServerBackTest, AWindowThatCouldNotReachTheServerAsksItAgainMoreRarelyAndLoadsThePageOnceItAnswers) {
  model->navigationFailed(NavigationErrorKind::other);
  ASSERT_EQ(model->phase.get().kind, AppPhase::Kind::failed);
  wait(80);
  // Asked after 5, 10, 20 and 40 seconds.
  EXPECT_EQ(server->asked.size(), 4u);
  EXPECT_EQ(server->asked.back().url, std::string(kOrigin) + "/app");
  EXPECT_TRUE(webView->loads.empty()) << "the page waits for an answer";

  server->answering = true;
  wait(60);
  EXPECT_EQ(model->phase.get().kind, AppPhase::Kind::starting);
  ASSERT_EQ(webView->loads.size(), 1u);
  EXPECT_EQ(webView->loads.back().url, std::string(kOrigin) + "/app");
  const std::size_t asked = server->asked.size();
  wait(300);
  EXPECT_EQ(server->asked.size(), asked) << "nothing is asked once the page loads";
}

TEST_F(ServerBackTest, AFailureThatIsNotTheServersStaysUntilTryAgain) {
  // The web view's content ended three times: no answer of the server mends that.
  for (int i = 0; i < 3; ++i) model->webContentProcessDidTerminate(*webView);
  ASSERT_EQ(model->phase.get().kind, AppPhase::Kind::failed);
  const std::size_t loads = webView->loads.size();
  serverAnswers->noteUnreached();
  serverAnswers->noteAnswered();
  wait(120);
  EXPECT_EQ(model->phase.get().kind, AppPhase::Kind::failed);
  EXPECT_EQ(webView->loads.size(), loads);
  EXPECT_TRUE(server->asked.empty());
}

}  // namespace
}  // namespace bv::test
