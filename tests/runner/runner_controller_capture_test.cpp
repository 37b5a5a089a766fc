// Capture submission through the runner controller, and reviewed local
// evidence through its submitter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client/api_error.h"
#include "api/records/commit_records.h"
#include "runner/capture_rejection.h"
#include "runner/capture_submit_error.h"
#include "runner/capture_validator.h"
#include "runner/confirmed_fixture.h"
#include "runner/fakes/controller_fixture.h"
#include "runner/metrics_executor.h"
#include "runner/runner_local_evidence_submitter.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// kRun must match the run id in the claimed step, so the commit goes to commitRoute(kRun).
const std::string kGrantRoute = "POST captures";
const std::string kRun = "run_123";

// The grant id and proof here are what the claim and the commit are expected to carry.
std::string grantJSON() {
  return R"({"captureGrantId":"grant-1","captureProof":"proof-1","expiresAt":"2030-01-01T00:00:00Z"})";
}

class CaptureSubmitTest : public ControllerFixture {
 protected:
  ConfirmedCapture capture = confirmedCapture();

  // A pairing is saved before the controller is made, so submit runs as a paired device.
  CaptureSubmitTest() {
    savePairing();
    make();
  }

  // Returns the body of the first request sent to the route. If none was sent, it records a
  // failure and returns an empty value.
  json::Value sentTo(const std::string& route) const {
    for (const HTTPRequest& r : transport->requests()) {
      if (FakeTransport::routeOf(r) == route) return bodyOf(r);
    }
    ADD_FAILURE() << "nothing sent to " << route;
    return {};
  }

  // What submit() ended with: "ok", or the failure's type and text.
  std::string outcome() {
    try {
      controller->submit(capture, {});
      return "ok";
    } catch (const CaptureSubmitError& e) {
      return std::string("CaptureSubmitError ") + e.what();
    } catch (const CaptureRejection& e) {
      return std::string("CaptureRejection ") + e.what();
    } catch (const APIError& e) {
      return std::string("APIError ") + e.what();
    }
  }
};

TEST_F(CaptureSubmitTest, AConfirmedTabCaptureIsGrantedClaimedAndCommittedUnderItsContentHash) {
  const std::string hash = metricsContentHash(CaptureValidator::validate(capture));
  transport->script(kGrantRoute, jsonAnswer(200, grantJSON()));
  transport->script(kClaimRoute, jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewMetrics, kRun))));
  transport->script(commitRoute(kRun), jsonAnswer(200, commitJSON(5)));

  EXPECT_EQ(outcome(), "ok");
  // ElementsAre also checks the order: grant, then claim, then commit.
  EXPECT_THAT(transport->routes(), ElementsAre(kGrantRoute, kClaimRoute, commitRoute(kRun)));

  const json::Object grant = sentTo(kGrantRoute).asObject();
  EXPECT_EQ(grant.at("runId").asString(), kRun);
  EXPECT_EQ(grant.at("inputRequestId").asString(), "ir_456");
  EXPECT_EQ(grant.at("kind").asString(), "chrome_tab");
  EXPECT_EQ(grant.at("origin").asString(), "https://dashboard.example.com");
  EXPECT_EQ(grant.at("path").asString(), "/revenue/weekly");
  EXPECT_EQ(grant.at("documentBinding").asString(), *capture.documentBinding());
  // A count of zero means the field is absent; a tab capture sends origin, path and binding
  // instead.
  EXPECT_EQ(grant.count("sourceLabel"), 0u);
  EXPECT_EQ(grant.at("contentHash").asString(), hash);
  EXPECT_EQ(grant.at("purpose").asString(), "weekly_review.metrics");

  const ClaimRequest claim = decodeClaimRequest(json::Node(sentTo(kClaimRoute)));
  EXPECT_EQ(claim.capture, (ClaimCapture{kRun, "ir_456", "grant-1"}));
  EXPECT_EQ(claim.power, power);
  EXPECT_EQ(claim.supportedSteps, Runner::defaultSupportedSteps());
  EXPECT_EQ(claim.appVersion, "0.1.0-r9");

  const CommitRequest commit = decodeCommitRequest(json::Node(sentTo(commitRoute(kRun))));
  const auto& metrics = std::get<MetricsResult>(commit.result.value);
  EXPECT_EQ(metrics.contentHash, hash);
  EXPECT_EQ(metrics.captureGrantId, "grant-1");
  // The idempotency key joins the run id with the metrics step of the claimed step.
  EXPECT_EQ(commit.idempotencyKey, kRun + ":metrics:s1");
}

TEST_F(CaptureSubmitTest, AClaimThatHandsOverNoStepFailsAfterItsPauseFlagReachedTheRunner) {
  // Each answer hands over no step and sets the pause flag. The reason text begins with the
  // answer's kind, as in idle( or wait(.
  const std::vector<std::pair<std::string, std::string>> answers{
      {idleJSON(30, true), "idle("},
      {json::write(encode(ClaimResponse{ClaimResponse::Wait{WaitReason::macBusy, 5}, true})), "wait("},
      {json::write(encode(ClaimResponse{ClaimResponse::Expired{}, true})), "expired("},
  };
  for (const auto& [answer, reason] : answers) {
    SCOPED_TRACE(answer);
    // Cleared each time, so the check after submit shows this answer set it.
    controller->runner().noteServerPaused(false);
    transport->script(kGrantRoute, jsonAnswer(200, grantJSON()));
    transport->script(kClaimRoute, jsonAnswer(200, answer));
    try {
      controller->submit(capture, {});
      ADD_FAILURE() << "submitted without a claimed step";
    } catch (const CaptureSubmitError& e) {
      EXPECT_EQ(e.kind(), CaptureSubmitError::Case::notClaimed);
      EXPECT_THAT(e.text(), StartsWith(reason));
      EXPECT_THAT(e.what(), StartsWith("notClaimed(" + reason));
    }
    EXPECT_TRUE(controller->runner().serverPaused());
  }
  // No answer led to a commit.
  EXPECT_EQ(transport->count(commitRoute(kRun)), 0u);
}

// Each case fails at one stage, and the routes list shows nothing after that stage was sent. An
// invalid capture sends nothing. A 404 grant stops before the claim. A 409 claim stops before the
// commit. A claimed chat step is refused after the claim.
TEST_F(CaptureSubmitTest, EachFailureComesBackAsItsOwnKindAndStopsWhatFollows) {
  struct Case {
    const char* name;
    std::function<void(FakeTransport&, ConfirmedCapture&)> arrange;
    std::string outcome;
    std::vector<std::string> routes;
  };
  const std::vector<Case> cases{
      {"capture rules",
       [](FakeTransport&, ConfirmedCapture& capture) { capture.fields.clear(); },
       "CaptureRejection invalid(fields: [\"fields\"])",
       {}},
      {"grant refused",
       [](FakeTransport& t, ConfirmedCapture&) { t.script(kGrantRoute, jsonAnswer(404, errorJSON("not_found"))); },
       "APIError notFound",
       {kGrantRoute}},
      {"claim fails",
       [](FakeTransport& t, ConfirmedCapture&) {
         t.script(kGrantRoute, jsonAnswer(200, grantJSON()));
         t.script(kClaimRoute, jsonAnswer(409, errorJSON("fenced")));
       },
       "APIError conflict",
       {kGrantRoute, kClaimRoute}},
      {"commit refused",
       [](FakeTransport& t, ConfirmedCapture&) {
         t.script(kGrantRoute, jsonAnswer(200, grantJSON()));
         t.script(kClaimRoute, jsonAnswer(200, claimedJSON(claimOf(StepKind::weeklyReviewMetrics, kRun))));
         t.script(commitRoute(kRun), jsonAnswer(422, errorJSON("invalid")));
       },
       "CaptureSubmitError stepFailed(commitRejected",
       {kGrantRoute, kClaimRoute, commitRoute(kRun)}},
      {"claimed step of another kind",
       [](FakeTransport& t, ConfirmedCapture&) {
         t.script(kGrantRoute, jsonAnswer(200, grantJSON()));
         t.script(kClaimRoute, jsonAnswer(200, claimedJSON(claimOf(StepKind::chatTurn, kRun))));
       },
       "CaptureSubmitError stepFailed(invalidResponse",
       {kGrantRoute, kClaimRoute}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh transport and controller per case. The capture is rebuilt because an earlier case
    // may have cleared its fields.
    transport = std::make_shared<FakeTransport>();
    make();
    capture = confirmedCapture();
    c.arrange(*transport, capture);
    // StartsWith, because the messages carry detail after the failure's name.
    EXPECT_THAT(outcome(), StartsWith(c.outcome));
    EXPECT_EQ(transport->routes(), c.routes);
  }
}

// A screen becomes a mac_screen capture with the macos.screen adapter, and a PDF or CSV becomes a
// mac_file capture with macos.file. The source label is the name cut to 120 characters.
TEST_F(CaptureSubmitTest, ReviewedLocalEvidenceIsSubmittedAsAScreenOrAFileCapture) {
  struct Case {
    LocalEvidenceSourceKind kind;
    std::string name;
    const char* captureKind;
    const char* adapter;
    std::string label;
  };
  // 130 characters, so the label must come back as the first 120.
  const std::string long_(130, 'n');
  const std::vector<Case> cases{
      {LocalEvidenceSourceKind::screen, "Dashboard — Safari", "mac_screen", "macos.screen", "Dashboard — Safari"},
      {LocalEvidenceSourceKind::pdf, "report.pdf", "mac_file", "macos.file", "report.pdf"},
      {LocalEvidenceSourceKind::csv, long_, "mac_file", "macos.file", long_.substr(0, 120)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<FakeTransport>();
    make();
    // The server refuses the grant, so only its request is looked at.
    transport->script(kGrantRoute, jsonAnswer(404, errorJSON("not_found")));
    const ReviewedLocalEvidence evidence{c.kind, c.name, "2024-05-01T09:31:00Z", {confirmedMetric()}};
    const InputRequestItem target{kRun, "ir_9", "Weekly review", "Acme", CapturePurpose::weeklyReviewMetrics};
    EXPECT_THROW(RunnerLocalEvidenceSubmitter(controller).submit(evidence, target, {}), APIError);

    const json::Object grant = sentTo(kGrantRoute).asObject();
    EXPECT_EQ(grant.at("runId").asString(), kRun);
    EXPECT_EQ(grant.at("inputRequestId").asString(), "ir_9");
    EXPECT_EQ(grant.at("kind").asString(), c.captureKind);
    // Both sides are parsed JSON, so key order in the sent adapter does not matter.
    EXPECT_EQ(grant.at("adapter"), json::parse(std::string(R"({"id":")") + c.adapter + R"(","version":1})"));
    EXPECT_EQ(grant.at("sourceLabel").asString(), c.label);
    EXPECT_EQ(grant.count("origin"), 0u);
    EXPECT_EQ(grant.count("documentBinding"), 0u);
    // Local evidence sends no origin or binding, only these destinations.
    EXPECT_EQ(grant.at("destinations"), json::parse(R"(["local_processing","workspace"])"));
  }
}

}  // namespace
}  // namespace bv::test
