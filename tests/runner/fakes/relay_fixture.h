#pragma once

#include <cstddef>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/sleeper.h"
#include "core/json/codec.h"
#include "runner/executor_relay.h"
#include "runner/fakes/runner_fixture.h"
#include "runner/local_executor_mcp_client.h"

namespace bv::test {

inline const std::string kMCPRoute = "POST http://127.0.0.1:4312/mcp";
inline const std::string kRelayPostRoute = "POST executor/relay";
inline const std::string kRelayPollRoute = "GET executor/relay";

// Records every wait; the n-th stops the loop, as stop() during a wait would.
class StoppingSleeper final : public Sleeper {
 public:
  StoppingSleeper(std::stop_source& source, std::size_t stopAt) : source_(source), stopAt_(stopAt) {}

  void sleep(double seconds, std::stop_token stop) override {
    std::lock_guard lock(mutex_);
    durations_.push_back(seconds);
    if (durations_.size() >= stopAt_) {
      source_.request_stop();
      throw Cancelled{};
    }
    throwIfCancelled(stop);
  }

  std::vector<double> durations() const {
    std::lock_guard lock(mutex_);
    return durations_;
  }

 private:
  std::stop_source& source_;
  const std::size_t stopAt_;
  mutable std::mutex mutex_;
  std::vector<double> durations_;
};

// A JSON-RPC answer of the tool server.
inline FakeAnswer mcpAnswer(const std::string& result, std::string session = "s1") {
  HTTPHeaders headers{{"content-type", "application/json"}};
  if (!session.empty()) headers.emplace("mcp-session-id", session);
  return jsonAnswer(200, R"({"jsonrpc":"2.0","id":1,"result":)" + result + "}", std::move(headers));
}
inline FakeAnswer mcpInitialized() { return jsonAnswer(202, ""); }
inline FakeAnswer mcpText(const std::string& text, bool isError = false) {
  return mcpAnswer(json::write(
      json::Object{{"content", json::Array{json::Object{{"type", "text"}, {"text", text}}}}, {"isError", isError}}));
}

// The tool server's answers that open a session: initialize, then the notification.
inline void scriptMCPSession(FakeTransport& transport) {
  transport.script(kMCPRoute, mcpAnswer(R"({"protocolVersion":"2025-06-18"})"));
  transport.script(kMCPRoute, mcpInitialized());
}

inline std::string registeredJSON() {
  return R"({"connectionId":"c1","instanceId":"i1","deviceId":"dev-1","url":"http://127.0.0.1:4312/mcp","status":"connected"})";
}
inline std::string pollJSON(const json::Array& frames, std::optional<double> retryAfter = std::nullopt) {
  json::Object body{{"frames", frames}};
  if (retryAfter) body.emplace("retryAfterSeconds", *retryAfter);
  return json::write(body);
}
inline json::Value frameJSON(const std::string& id, const std::string& tool, json::Object args = {}) {
  return json::Object{{"id", id}, {"tool", tool}, {"args", std::move(args)}, {"expiresAt", "2030-01-01T00:00:00Z"}};
}

// The relay over the runner fixture's client, with the tool server on the
// same scripted transport so that one log shows the order of everything.
class RelayFixture : public RunnerFixture {
 protected:
  LocalExecutorMCPClient mcp{std::string(LocalExecutorMCPClient::kDefaultEndpoint), transport};

  void scriptSession() { scriptMCPSession(*transport); }

  // The JSON-RPC methods sent to the tool server, and the relay requests
  // ("register", "poll", "complete"), in order.
  std::vector<std::string> exchange() const {
    std::vector<std::string> out;
    for (const HTTPRequest& request : transport->requests()) {
      const std::string route = FakeTransport::routeOf(request);
      if (route == kMCPRoute) {
        out.push_back("mcp " + bodyOf(request).asObject().at("method").asString());
      } else if (route == kRelayPollRoute) {
        out.push_back("poll");
      } else if (route == kRelayPostRoute) {
        out.push_back(bodyOf(request).asObject().at("type").asString());
      } else {
        out.push_back(route);
      }
    }
    return out;
  }

  // The bodies of the completions sent, in order.
  std::vector<json::Value> completions() const {
    std::vector<json::Value> out;
    for (const HTTPRequest& request : transport->requests()) {
      if (FakeTransport::routeOf(request) != kRelayPostRoute) continue;
      json::Value body = bodyOf(request);
      if (body.asObject().at("type").asString() == "complete") out.push_back(std::move(body));
    }
    return out;
  }
};

}  // namespace bv::test
