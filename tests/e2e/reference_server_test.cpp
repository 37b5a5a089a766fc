/*
 * Checks the reference server that the end-to-end tests rely on. It covers its health route and
 * its loopback origin, and scripted answers that are served once each, in order, per method and
 * path, before the route's default comes back. It also covers reset, a request log that keeps
 * paths, queries, headers and bodies as sent while leaving out control calls, and the refusal of
 * malformed scripts with a reason. A last test checks that the server stops listening when its
 * owner is destroyed.
 */
#include "support/reference_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/http_client.h"

namespace bv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ReferenceServerTest : public ::testing::Test {
 protected:
  ReferenceServer server;
};

TEST_F(ReferenceServerTest, HealthAnswersOk) {
  HttpResponse response = httpGet(server.url("/health"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"ok":true})");
  EXPECT_EQ(response.header("content-type"), "application/json");
  // The origin is always loopback on the server's own port.
  EXPECT_EQ(server.origin(), "http://127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(ReferenceServerTest, ScriptedAnswersComeInOrderOnceThenTheDefaultResumes) {
  // A response without a status answers 200. A string body is sent as plain text, while an object
  // body is sent as serialized JSON.
  server.script("GET /health", R"([
    {"status": 503, "headers": {"Retry-After": "7"}, "body": {"error": "busy"}},
    {"body": "plain text"}
  ])");
  // Another method on the same path is a different route.
  server.script("POST /health", R"([{"status": 201}])");

  HttpResponse first = httpGet(server.url("/health"));
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.header("retry-after"), "7");
  EXPECT_EQ(first.header("content-type"), "application/json");
  EXPECT_EQ(first.body, R"({"error":"busy"})");

  HttpResponse second = httpGet(server.url("/health"));
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(second.body, "plain text");

  // The query string plays no part in route matching; with both scripted answers used up, GET
  // /health answers its default again.
  HttpResponse third = httpGet(server.url("/health?after=scripts"));
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.body, R"({"ok":true})");

  EXPECT_EQ(httpPost(server.url("/health"), "").status, 201);
  // The POST script is used up after one answer, and /health has no POST handler of its own, so
  // the next POST gets 405.
  EXPECT_EQ(httpPost(server.url("/health"), "").status, 405);
}

TEST_F(ReferenceServerTest, ScriptServesPathsWithoutAHandlerThenNotFound) {
  server.script("PUT /api/thing", R"([{"status": 204}])");
  EXPECT_EQ(httpRequest("PUT", server.url("/api/thing"), "{}").status, 204);
  HttpResponse after = httpRequest("PUT", server.url("/api/thing"), "{}");
  // Once its single scripted answer is used, a path with no handler answers 404 with a message
  // naming the route.
  EXPECT_EQ(after.status, 404);
  EXPECT_THAT(after.body, HasSubstr("no route for PUT /api/thing"));
}

TEST_F(ReferenceServerTest, ResetDropsScriptsAndTheRequestLog) {
  server.script("GET /health", R"([{"status": 500}])");
  httpGet(server.url("/elsewhere"));
  // Reset clears both the script and the logged request, so the log is empty and /health answers
  // 200 again.
  server.reset();
  EXPECT_EQ(server.requestsJson(), R"({"requests":[]})");
  EXPECT_EQ(httpGet(server.url("/health")).status, 200);
}

TEST_F(ReferenceServerTest, RequestLogRecordsWhatTheClientSent) {
  httpPost(server.url("/api/a%2Fb/items?x=1&y=two%20words"), R"({"k":"v"})",
           {{"Content-Type", "application/json"}, {"X-Trace-Id", "Abc-123"}});

  const std::string log = server.requestsJson();
  EXPECT_THAT(log, HasSubstr(R"("method":"POST")"));
  // Path and query exactly as sent, so tests can check the client's encoding.
  EXPECT_THAT(log, HasSubstr(R"("path":"/api/a%2Fb/items")"));
  EXPECT_THAT(log, HasSubstr(R"("query":"x=1&y=two%20words")"));
  EXPECT_THAT(log, HasSubstr(R"("x-trace-id":"Abc-123")"));
  EXPECT_THAT(log, HasSubstr(R"("content-type":"application/json")"));
  // The body is stored as a JSON string, so its quotes appear escaped in the log.
  EXPECT_THAT(log, HasSubstr(R"("body":"{\"k\":\"v\"}")"));
  // The test's own control calls stay out of the log.
  EXPECT_THAT(log, Not(HasSubstr("__control")));
}

TEST_F(ReferenceServerTest, MalformedScriptsAreRefusedWithAReason) {
  struct Case {
    const char* body;
    const char* reason;
  };
  const Case cases[] = {
      {"not json", "not valid JSON"},
      {R"([])", "must be a JSON object"},
      {R"({"responses":[{}]})", "route must be"},
      {R"({"route":"health","responses":[{}]})", "route must be"},
      {R"({"route":"GET /health?x=1","responses":[{}]})", "must not contain a query"},
      {R"({"route":"GET /health","responses":[]})", "non-empty array"},
      {R"({"route":"GET /health","responses":[{"status":99}]})", "responses[0].status"},
      {R"({"route":"GET /health","responses":[{},{"headers":{"a":1}}]})", "responses[1].headers"},
  };
  // Each malformed script is refused with 400 and a reason; afterward /health still answers 200,
  // so no refusal left a script behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    HttpResponse response = httpPost(server.url("/__control/script"), c.body);
    EXPECT_EQ(response.status, 400);
    EXPECT_THAT(response.body, HasSubstr(c.reason));
  }
  EXPECT_EQ(httpGet(server.url("/health")).status, 200);
}

TEST(ReferenceServerLifetime, StopsWithItsOwner) {
  // Held in an optional so the server can be destroyed mid-test; after that nothing listens on the
  // URL, and the request throws.
  std::optional<ReferenceServer> server(std::in_place);
  const std::string url = server->url("/health");
  ASSERT_EQ(httpGet(url).status, 200);
  server.reset();
  EXPECT_THROW(httpGet(url), std::runtime_error);
}

}  // namespace
}  // namespace bv::test
