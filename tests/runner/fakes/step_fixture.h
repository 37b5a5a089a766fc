#pragma once

// A claimed step over the real API client and a scripted transport, for the
// executors' tests: answers are queued per route and every request is kept.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/client/client_fixture.h"
#include "api/client/fake_transport.h"
#include "core/json/codec.h"
#include "runner/runner_config.h"
#include "runner/step_execution.h"
#include "support/fake_sleeper.h"

namespace bv {
// Readable values in test failures.
inline void PrintTo(const JSONValue& value, std::ostream* out) { *out << toJSONText(value); }
}  // namespace bv

namespace bv::test {

inline ClaimDescriptor stepClaim(StepKind kind, std::int64_t version = 1, std::vector<InputRef> inputs = {}) {
  return ClaimDescriptor{"run-1", "w-1", "s-1",   "att-1",          2, "2030-01-01T00:00:00Z",
                         7,       kind,  version, std::move(inputs)};
}

inline const std::string kCommitRoute = "POST runs/run-1/workers/w-1/steps/s-1/commit";
inline const std::string kReleaseRoute = "POST runs/run-1/workers/w-1/release";
inline const std::string kToolsRoute = "POST tools";

class StepFixture : public ClientFixture {
 protected:
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
  std::mutex labelsMutex;
  std::vector<std::string> labels;

  std::unique_ptr<StepExecution> execution(ClaimDescriptor claim) {
    RunnerConfig config;
    config.sleep = sleeper;
    return std::make_unique<StepExecution>(std::move(claim), *client, std::move(config),
                                           [this](const std::string& label) {
                                             std::lock_guard lock(labelsMutex);
                                             labels.push_back(label);
                                           });
  }

  // A commit the server takes; each answer raises the worker revision by one.
  void scriptCommits(int count) {
    for (int i = 0; i < count; ++i) {
      const CommitResponse answer{"rcpt-" + std::to_string(i), CommitResponse::Disposition::committed, 8 + i, i + 1,
                                  i + 1};
      transport->script(kCommitRoute, jsonAnswer(200, json::write(encode(answer))));
    }
  }

  // The bodies of every request sent to `route`, decoded with `decode`.
  template <class Decode>
  auto bodies(const std::string& route, Decode&& decode) {
    std::vector<decltype(json::decodeText(std::string_view{}, decode))> out;
    for (const HTTPRequest& request : transport->requests()) {
      if (FakeTransport::routeOf(request) != route) continue;
      out.push_back(json::decodeText(request.body.value_or(""), decode));
    }
    return out;
  }

  std::vector<CommitRequest> commits() { return bodies(kCommitRoute, decodeCommitRequest); }
};

}  // namespace bv::test
