// What a failed token refresh leaves in the log: what failed and what happens
// next, never a token, a proof or what the server wrote.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "api/client/client_fixture.h"
#include "support/log_capture.h"

namespace bv::test {
namespace {

// Put into every error body and failure message below; no log record may contain it.
constexpr const char* kMarker = "s3cr3t-marker-7f1d";

// For kind "fenced" this gives {"error":"fenced","message":"token " followed by the marker and
// "}"}.
std::string bodyWithMarker(const std::string& kind) {
  return std::string(R"({"error":")") + kind + R"(","message":"token )" + kMarker + R"("})";
}

FakeAnswer failingLoad() {
  FakeAnswer answer;
  // Throws an exception that is not a TransportError, with the marker in its text; the expected
  // record shows it as transport(unknown).
  answer.before = [](const HTTPRequest&, std::stop_token) {
    throw std::runtime_error(std::string("connection reset while sending ") + kMarker);
  };
  return answer;
}

TEST_F(ClientFixture, AFailedRefreshLogsWhatFailedAndNoSecret) {
  const std::string waiting = "the requests waiting for it fail with this error";
  struct Case {
    const char* name;
    FakeAnswer refreshAnswer;
    std::string record;
  };
  // Each record names the error case and the body's error kind, never its message; only a 401 on
  // the refresh reports the session as ended.
  const Case cases[] = {
      {"server error", jsonAnswer(500, bodyWithMarker("invalid")), "http(500, invalid); " + waiting},
      {"disabled", jsonAnswer(503, bodyWithMarker("disabled")), "disabled(disabled); " + waiting},
      {"conflict", jsonAnswer(409, bodyWithMarker("fenced")), "conflict(fenced); " + waiting},
      {"invalid", jsonAnswer(422, bodyWithMarker("invalid")), "invalid(invalid); " + waiting},
      {"refused", jsonAnswer(401, bodyWithMarker("unauthorized")),
       "unauthorized; the server ended this device session; the requests fail as unauthorized"},
      {"not JSON", jsonAnswer(200, std::string("<html>") + kMarker),
       "decoding(data corrupted at the top level); " + waiting},
      {"a value outside its set",
       jsonAnswer(200, R"({"deviceId":"dev-1","workspaceId":"ws-1","workspaceSlug":"acme","accessToken":"access-b",)"
                       R"("accessTokenExpiresAt":"2030-01-01T00:00:00Z","refreshToken":"refresh-b","tokenType":")" +
                           std::string(kMarker) + R"("})"),
       "decoding(data corrupted at tokenType); " + waiting},
      {"transport", failingLoad(), "transport(unknown); " + waiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from session a, so the one scripted refresh is what runs and fails.
    start(session("a"));
    transport->script("GET input-requests", jsonAnswer(401, bodyWithMarker("unauthorized")));
    transport->script("POST session/refresh", c.refreshAnswer);
    // Created after scripting and just before the call, so it holds only this case's records.
    CapturedLog captured;
    EXPECT_THROW(client->inputRequests(), APIError);

    // Exactly one api-domain message per failed refresh.
    EXPECT_EQ(captured.messages(log::domain::api), std::vector<std::string>{"token refresh failed: " + c.record});
    std::vector<std::string> secrets = {kMarker, "access-a", "refresh-a", "access-b", "refresh-b"};
    // Every proof sent during this case is added to the strings that must not appear.
    for (const HTTPRequest& request : transport->requests()) secrets.push_back(request.headers.at("DPoP"));
    for (const LogRecord& record : captured.records()) {
      for (const std::string& secret : secrets) {
        EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
      }
    }
  }
}

}  // namespace
}  // namespace bv::test
