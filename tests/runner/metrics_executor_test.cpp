/*
 * Tests that the metrics executor commits a confirmed capture only while its content hash, age,
 * grant expiry and claimed step all hold, and that a capture is spent after one run. The fixture
 * builds each executor from the member capture, a grant, a requested hash that defaults to the
 * capture's own, the staging date and a fake clock it shares with the test. Cases therefore set
 * the capture and the clock before calling executor(). runOnce turns a run into text, empty on
 * success and the exception message otherwise, so each case compares one string.
 */
#include "runner/metrics_executor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/time/iso8601.h"
#include "runner/capture_rejection.h"
#include "runner/capture_validator.h"
#include "runner/confirmed_fixture.h"
#include "runner/fakes/step_fixture.h"
#include "runner/step_error.h"
#include "support/fake_clock.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;

const Date kStagedAt = *ISO8601Timestamp::date("2024-05-01T10:00:00Z");
// The grant expires ten minutes after staging, so a run with the default grant fails only on the
// age limit.
const CaptureGrantResponse kGrant{"grant-1", "proof-1", "2024-05-01T10:10:00Z"};

class MetricsExecutorTest : public StepFixture {
 protected:
  ConfirmedCapture capture = confirmedCapture();
  // Starts 30 s after staging, inside the 120 s the tests accept.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kStagedAt + 30s);

  std::string hashOf(const ConfirmedCapture& c) { return metricsContentHash(CaptureValidator::validate(c)); }

  // With no hash given, the executor is told the capture's own hash, so the hash check passes.
  // Passing one lets a case keep the unchanged capture's hash while editing the capture.
  MetricsExecutor executor(std::optional<std::string> hash = {}, CaptureGrantResponse grant = kGrant) {
    return MetricsExecutor(capture, std::move(grant), hash ? *hash : hashOf(capture), kStagedAt, clock);
  }

  // The failure of one run, as text ("" when it succeeded).
  std::string runOnce(MetricsExecutor& metrics, const ClaimDescriptor& claim) {
    // Each run gets a fresh step execution built from the claim.
    auto step = execution(claim);
    try {
      metrics.run(*step, {});
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  std::string runOnce(MetricsExecutor& metrics) { return runOnce(metrics, stepClaim(StepKind::weeklyReviewMetrics)); }
};

TEST_F(MetricsExecutorTest, MatchingHashCommitsTheMetricsOnce) {
  // Only one commit answer is scripted; the second run below fails without sending, which the
  // count of one commit request shows.
  scriptCommits(1);
  MetricsExecutor metrics = executor();

  EXPECT_EQ(runOnce(metrics), "");

  const auto committed = commits();
  ASSERT_EQ(committed.size(), 1u);
  EXPECT_EQ(committed[0].idempotencyKey, "run-1:metrics:s-1");
  EXPECT_EQ(committed[0].expectedWorkerRevision, 7);
  // The result carries kGrant's id and proof, the capture's hash and validated metrics, and the
  // provenance of its tab source.
  const MetricsResult expected{
      1,
      "grant-1",
      "proof-1",
      hashOf(capture),
      CaptureValidator::validate(capture),
      SourceProvenance{CaptureKind::chromeTab, std::nullopt, "https://dashboard.example.com", "/revenue/weekly",
                       "stripe.dashboard", 3, "2024-05-01T09:31:00Z", "Weekly revenue"}};
  EXPECT_EQ(committed[0].result, StepResult{expected});

  // The capture is spent: a second run has nothing to commit.
  EXPECT_EQ(runOnce(metrics),
            StepError::commitRejected(ErrorBody{ErrorBody::Kind::invalid, "no pending capture", std::nullopt}).what());
  EXPECT_EQ(transport->count(kCommitRoute), 1u);
}

TEST_F(MetricsExecutorTest, LocalCaptureNamesItsKindAndLabelOnly) {
  // For a local source the provenance keeps the kind and label and drops origin, path and title.
  // The other fields still come from the capture.
  capture.source = CaptureSource::local(CaptureKind::macFile, "report.pdf");
  EXPECT_EQ(sourceProvenance(capture), (SourceProvenance{CaptureKind::macFile, "report.pdf", std::nullopt, std::nullopt,
                                                         "stripe.dashboard", 3, "2024-05-01T09:31:00Z", std::nullopt}));
}

// Each failing check stops the run before anything is sent, and the first
// failing check decides the failure.
TEST_F(MetricsExecutorTest, ChecksFailBeforeAnyCommit) {
  // Defaults that pass every check; each case changes only what it tests.
  struct Setup {
    ConfirmedCapture capture = confirmedCapture();
    Date now = kStagedAt + 30s;
    CaptureGrantResponse grant = kGrant;
    ClaimDescriptor claim = stepClaim(StepKind::weeklyReviewMetrics);
  };
  // Every case's executor gets this hash of the unedited capture, so editing a field turns into a
  // hash mismatch.
  const std::string requested = hashOf(confirmedCapture());
  ConfirmedCapture changed = confirmedCapture();
  // The same edit the first case applies, so the expected message names both hashes.
  changed.fields[0].value = 99;
  const std::string changedHash = hashOf(changed);
  struct Case {
    const char* name;
    std::function<void(Setup&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"metrics changed since the grant", [](Setup& s) { s.capture.fields[0].value = 99; },
       CaptureRejection::hashMismatch(requested, changedHash).what()},
      {"capture no longer valid", [](Setup& s) { s.capture.fields[1].label = " "; },
       CaptureRejection::invalid({"fields[1].label"}).what()},
      {"staged 121 s ago", [](Setup& s) { s.now = kStagedAt + 121s; }, CaptureRejection::grantExpired().what()},
      {"grant expired", [](Setup& s) { s.grant.expiresAt = "2024-05-01T10:00:29.999Z"; },
       CaptureRejection::grantExpired().what()},
      {"age is checked before validity",
       [](Setup& s) {
         // Too old and invalid at once: the expected grantExpired shows age is checked first.
         s.now = kStagedAt + 121s;
         s.capture.fields.clear();
       },
       CaptureRejection::grantExpired().what()},
      {"another step kind", [](Setup& s) { s.claim = stepClaim(StepKind::chatTurn); },
       StepError::invalidResponse("metrics executor claimed chat.turn v1").what()},
      {"another version, checked before age",
       [](Setup& s) {
         // Version 2 and 500 s old: the claim error wins, so the claim is checked before age.
         s.claim = stepClaim(StepKind::weeklyReviewMetrics, 2);
         s.now = kStagedAt + 500s;
       },
       StepError::invalidResponse("metrics executor claimed weekly_review.metrics v2").what()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Setup setup;
    c.arrange(setup);
    // executor() reads the member capture, so it is replaced before the executor is built.
    capture = setup.capture;
    clock->set(setup.now);
    MetricsExecutor metrics = executor(requested, setup.grant);

    EXPECT_EQ(runOnce(metrics, setup.claim), c.error);
  }
  EXPECT_TRUE(transport->requests().empty());
}

// Staging is 10:00:00Z. At 60 s the clock reads 10:01:00Z, so an expiry of exactly 10:01:00Z still
// commits. 11:00:59+01:00 is 10:00:59Z, one second past, and is refused. An expiry that cannot be
// parsed does not block the commit.
TEST_F(MetricsExecutorTest, AgeAndExpiryBoundaries) {
  struct Case {
    const char* name;
    std::chrono::system_clock::duration sinceStaged;
    std::string expiresAt;
    bool commits;
  };
  const Case cases[] = {
      {"exactly 120 s after staging", 120s, kGrant.expiresAt, true},
      {"120 s and a nanosecond", 120s + 1ns, kGrant.expiresAt, false},
      {"exactly at expiry", 60s, "2024-05-01T10:01:00Z", true},
      {"just past expiry", 60s + 1ms, "2024-05-01T10:01:00Z", false},
      {"expiry in another zone", 60s, "2024-05-01T11:00:59+01:00", false},
      {"unreadable expiry", 60s, "tomorrow", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new transport and session per case keep each case's commit count starting from zero.
    transport = std::make_shared<FakeTransport>();
    start(session("a"));
    scriptCommits(1);
    clock->set(kStagedAt + c.sinceStaged);
    MetricsExecutor metrics = executor(std::nullopt, CaptureGrantResponse{"grant-1", "proof-1", c.expiresAt});

    EXPECT_EQ(runOnce(metrics), c.commits ? "" : CaptureRejection::grantExpired().what());
    EXPECT_EQ(transport->count(kCommitRoute), c.commits ? 1u : 0u);
  }
}

// A handoff directive stops the run with StepError::stopped, and the capture is spent all the
// same.
TEST_F(MetricsExecutorTest, AStoppedStepSpendsTheCapture) {
  MetricsExecutor metrics = executor();
  auto step = execution(stepClaim(StepKind::weeklyReviewMetrics));
  step->setDirective(HeartbeatDirective::handoff);
  // The inner catch checks the exact error, then rethrows so EXPECT_THROW sees its type.
  EXPECT_THROW(
      {
        try {
          metrics.run(*step, {});
        } catch (const StepError& e) {
          EXPECT_EQ(e, StepError::stopped());
          throw;
        }
      },
      StepError);

  // A commit answer is ready, yet nothing is sent: the refusal comes before any request.
  scriptCommits(1);
  EXPECT_EQ(runOnce(metrics),
            StepError::commitRejected(ErrorBody{ErrorBody::Kind::invalid, "no pending capture", std::nullopt}).what());
  EXPECT_TRUE(transport->requests().empty());
}

TEST_F(MetricsExecutorTest, ACommitFailureIsPassedOn) {
  // A 409 with stale_attempt reaches the caller as StepError::staleAttempt.
  transport->script(kCommitRoute, jsonAnswer(409, R"({"error":"stale_attempt","message":"gone"})"));
  MetricsExecutor metrics = executor();
  EXPECT_EQ(runOnce(metrics), StepError::staleAttempt().what());
}

}  // namespace
}  // namespace bv::test
