// The transport's pooled handles under loads from many threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/linux/curl/curl_http_transport.h"
#include "platform/linux/curl/loopback_http_server.h"

namespace bv {
namespace {

TEST(CurlHandlePool, LoadsFromManyThreadsEachGetTheirOwnAnswerAndLaterOnesReuseAConnection) {
  // Each answer echoes the request target and keeps its connection open, so every thread can check
  // it got its own answer and connections can be reused.
  test::LoopbackHTTPServer server([](test::Connection& c) {
    c.write(test::keptAliveAnswer(200, c.request().target));
    c.keepOpen();
  });
  CurlHTTPTransport transport;
  constexpr int kThreads = 8;
  constexpr int kLoads = 5;
  std::vector<std::vector<std::string>> answers(kThreads);
  {
    // The jthreads join when this block ends, so all answers are in before they are checked; each
    // thread writes only to its own vector.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLoads; ++i) {
          const std::string target = "/t" + std::to_string(t) + "/" + std::to_string(i);
          answers[t].push_back(transport.send(HTTPRequest{"GET", server.url(target), {}, std::nullopt}, {}).body);
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLoads; ++i) EXPECT_EQ(answers[t][i], "/t" + std::to_string(t) + "/" + std::to_string(i));
  }

  // One thread again: a kept connection serves every load.
  const std::size_t before = server.connections();
  for (int i = 0; i < kLoads; ++i) {
    EXPECT_EQ(transport.send(HTTPRequest{"GET", server.url("/alone"), {}, std::nullopt}, {}).body, "/alone");
  }
  // The five loads from one thread must open no new connection.
  EXPECT_EQ(server.connections(), before);
}

}  // namespace
}  // namespace bv
