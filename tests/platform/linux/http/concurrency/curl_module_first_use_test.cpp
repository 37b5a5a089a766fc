// Requests from many threads while the transport's module is still loading.

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/curl/loopback_http_server.h"
#include "platform/linux/http/curl_module_transport.h"
#include "platform/linux/http/module_copy.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

// Eight threads send at once through a transport whose module copy has never been loaded, so every
// send races the first-use load. Each thread's answer must echo its own target.
TEST(CurlModuleTransport, RequestsMadeWhileTheModuleLoadsWaitForItAndAreEachSentOnce) {
  test::LoopbackHTTPServer server([](test::Connection& c) { c.write(test::answer(200, {}, c.request().target)); });
  test::TempDir scratch;
  CurlModuleTransport transport(test::freshCurlModule(scratch.path()));
  constexpr int kThreads = 8;
  std::vector<std::string> answers(kThreads);
  {
    // The latch lets the threads go only when all eight have arrived, so the sends start together
    // while the module is still unloaded.
    std::latch ready(kThreads);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.arrive_and_wait();
        const std::string target = "/t" + std::to_string(t);
        answers[t] = transport.send(HTTPRequest{"GET", server.url(target), {}, std::nullopt}, {}).body;
      });
    }
  }
  // The block above ends by destroying the jthreads, which joins them, so every answer and every
  // server request is in place before it is read here.
  std::multiset<std::string> received;
  for (const auto& request : server.requests()) received.insert(request.target);
  std::multiset<std::string> sent;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(answers[t], "/t" + std::to_string(t));
    sent.insert("/t" + std::to_string(t));
  }
  // Comparing multisets ignores the order of arrival but fails if a request is duplicated or
  // missing.
  EXPECT_EQ(received, sent);
}

}  // namespace
}  // namespace bv
