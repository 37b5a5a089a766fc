// The app's transport: libcurl's from its module, loaded by the first request.

#include "platform/linux/http/curl_module_transport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"
#include "platform/linux/curl/loopback_http_server.h"
#include "platform/linux/http/module_copy.h"
#include "support/log_capture.h"
#include "support/loopback_port_hold.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using test::answer;
using test::answerHead;
using test::Connection;
using test::LoopbackHTTPServer;

// Shorthand for the plain GET that every request in this file sends.
HTTPRequest get(const std::string& url) { return HTTPRequest{"GET", url, {}, std::nullopt}; }

// The server answers /events as an event stream and every other target with 201, echoing the
// target both in an X-Seen header and in the body.
TEST(CurlModuleTransport, LoadsOnTheFirstRequestAndCarriesAnswersAndFailuresAcrossTheModule) {
  LoopbackHTTPServer server([](Connection& c) {
    if (c.request().target == "/events") {
      c.write(answerHead(200, {{"Content-Type", "text/event-stream"}}) + "data: one\n\ndata: two\n\n");
      return;
    }
    c.write(answer(201, {{"X-Seen", c.request().target}}, "body of " + c.request().target));
  });
  test::TempDir scratch;
  const auto module = test::freshCurlModule(scratch.path());
  CurlModuleTransport transport(module);
  // Making the transport loads nothing: the app makes it before its window.
  EXPECT_FALSE(test::moduleLoaded(module));

  const HTTPResponse first = transport.send(get(server.url("/first")), {});
  EXPECT_TRUE(test::moduleLoaded(module));
  // The headers are compared with themselves, so only the status and the body are checked. The
  // header lookup that follows uses a lowercase name although the server sent X-Seen.
  EXPECT_EQ(first, (HTTPResponse{201, first.headers, "body of /first"}));
  EXPECT_EQ(first.headers.at("x-seen"), "/first");

  std::vector<std::string> lines;
  const HTTPResponse streamed =
      transport.stream(get(server.url("/events")), [&](std::string_view line) { lines.emplace_back(line); }, {});
  EXPECT_EQ(streamed.status, 200);
  // The five lines are each data line, the blank line that ends each event, and a last empty line
  // at the close of the stream.
  EXPECT_EQ(lines, (std::vector<std::string>{"data: one", "", "data: two", "", ""}));

  // The module's errors are the app's own types.
  const test::LoopbackPortHold closed;
  // The held port, named closed, must refuse the connection. The error must come out as the app's
  // cannotConnectToHost, naming host and port.
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed.port()) + "/";
  try {
    transport.send(get(refused), {});
    ADD_FAILURE() << "no error";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.code(), TransportError::Code::cannotConnectToHost) << error.what();
    EXPECT_EQ(error.host(), "127.0.0.1:" + std::to_string(closed.port()));
  }
  std::stop_source stopped;
  stopped.request_stop();
  // The token is stopped before the call, so Cancelled is thrown. The server's count of two covers
  // only /first and /events.
  EXPECT_THROW(transport.send(get(server.url("/stopped")), stopped.get_token()), Cancelled);
  EXPECT_EQ(server.requests().size(), 2u);
}

// The path names a file that does not exist. Every send and stream must throw transportMissing,
// with a detail that names the path and the package to install.
TEST(CurlModuleTransport, WithoutItsModuleEveryRequestFailsSayingWhatToInstallAndNothingIsSent) {
  LoopbackHTTPServer server([](Connection& c) { c.write(answer(200, {}, "")); });
  test::TempDir scratch;
  const auto missing = scratch.path() / kCurlModuleFile;
  test::CapturedLog log;
  CurlModuleTransport transport(missing);
  const std::vector<std::function<void()>> requests = {
      [&] { transport.send(get(server.url("/a")), {}); },
      [&] { transport.stream(get(server.url("/b")), [](std::string_view) {}, {}); },
      [&] { transport.send(get(server.url("/c")), {}); },
  };
  // All three requests must fail the same way, not only the first; the single log message checked
  // at the end covers all of them.
  for (const auto& request : requests) {
    try {
      request();
      ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
      EXPECT_EQ(error.code(), TransportError::Code::transportMissing);
      const std::string text = error.detail();
      EXPECT_TRUE(text.starts_with("Network support isn't installed: " + missing.string() + " could not be loaded ("))
          << text;
      EXPECT_TRUE(text.ends_with("Install the libcurl4 package, or reinstall Brivanta.")) << text;
    }
  }
  // A stopped request ends as stopped.
  std::stop_source stopped;
  stopped.request_stop();
  // A stopped token still gives Cancelled here, not transportMissing, even though the module
  // cannot be loaded.
  EXPECT_THROW(transport.send(get(server.url("/d")), stopped.get_token()), Cancelled);
  // None of the four attempts reached the server.
  EXPECT_TRUE(server.requests().empty());
  // Said once, however many requests fail.
  EXPECT_EQ(log.messages(log::domain::platform).size(), 1u) << log.text();
}

}  // namespace
}  // namespace bv
