/*
 * Tests the records of the claim exchange. ClaimRequest leaves out its optional capture and power
 * members when they are empty. Three request types default to protocol version 1 and the announced
 * app version. ClaimResponse decodes each result tag along with the shared serverPaused flag.
 * Failures report their kind, the member path and the offending text. Any missing descriptor
 * member fails the whole claim, and InputRef treats its hash as optional. Malformed inputs are
 * built by adding, replacing or removing one member of kDescriptor with the recordtest helpers.
 */
#include "api/records/claim_records.h"

#include <gtest/gtest.h>

#include "api/records/pairing_records.h"
#include "api/records/presence_records.h"
#include "api/records/record_test_support.h"

using namespace bv;
using namespace bv::recordtest;

namespace {

// Every descriptor member is present here, and this must decode to exactly sampleDescriptor(). The
// failure tests remove or replace one member at a time.
constexpr std::string_view kDescriptor =
    R"({"runId":"run_1","workerId":"wk_1","stepId":"st_1","attemptId":"att_1","generation":2,"leaseExpiresAt":"2025-01-01T00:01:00Z","workerRevision":7,"stepKind":"chat.turn","stepVersion":1,"inputRefs":[{"kind":"conversation","id":"conv_1"},{"kind":"checkpoint","id":"stepidx_3","hash":"sha256:ab"}]})";

ClaimDescriptor sampleDescriptor() {
  return ClaimDescriptor{
      "run_1",
      "wk_1",
      "st_1",
      "att_1",
      2,
      "2025-01-01T00:01:00Z",
      7,
      StepKind::chatTurn,
      1,
      {{InputRef::Kind::conversation, "conv_1", std::nullopt}, {InputRef::Kind::checkpoint, "stepidx_3", "sha256:ab"}}};
}

// Wraps a descriptor as the claim member of a "claimed" answer with serverPaused false.
std::string claimedAnswer(std::string_view descriptor) {
  return R"({"result":"claimed","serverPaused":false,"claim":)" + std::string(descriptor) + "}";
}

}  // namespace

TEST(ClaimRequest, OptionalCaptureAndPowerAreLeftOutWhenAbsent) {
  // capture and power are empty, so the expected text has only three members, with no nulls.
  ClaimRequest request{1, "0.1.0-r9", {{StepKind::weeklyReviewDraft, 1}, {StepKind::chatTurn, 1}}, {}, {}};
  EXPECT_EQ(
      json::write(encode(request)),
      R"({"appVersion":"0.1.0-r9","protocolVersion":1,"supportedSteps":[{"stepKind":"weekly_review.draft","stepVersion":1},{"stepKind":"chat.turn","stepVersion":1}]})");
  EXPECT_EQ(roundTrip(request, decodeClaimRequest), request);

  request.capture = ClaimCapture{"run_1", "ir_1", "grant_1"};
  request.power = DevicePowerState{true, std::nullopt, false, PowerThermal::nominal, KeepAwakeMode::off};
  // Five members: the three from before plus capture and power.
  const json::Object members = written(request);
  EXPECT_EQ(members.size(), 5u);
  // The expected value is compared as a parsed value, so its member order does not matter.
  EXPECT_EQ(members.at("capture"),
            json::parse(R"({"runId":"run_1","inputRequestId":"ir_1","captureGrantId":"grant_1"})"));
  EXPECT_EQ(roundTrip(request, decodeClaimRequest), request);
}

TEST(ClaimRequest, RequestsDefaultToTheAnnouncedVersions) {
  EXPECT_EQ(written(ClaimRequest{}).at("protocolVersion"), json::Value(1));
  EXPECT_EQ(written(ClaimRequest{}).at("appVersion"), json::Value("0.1.0-r9"));
  EXPECT_EQ(written(PresenceRequest{}).at("protocolVersion"), json::Value(1));
  EXPECT_EQ(written(PresenceRequest{}).at("appVersion"), json::Value("0.1.0-r9"));
  EXPECT_EQ(written(PairExchangeRequest{}).at("protocolVersion"), json::Value(1));
  EXPECT_EQ(written(PairExchangeRequest{}).at("appVersion"), json::Value("0.1.0-r9"));
}

TEST(ClaimResponse, DecodesEveryCase) {
  struct Case {
    std::string text;
    ClaimResponse response;
  };
  // A missing serverPaused and a null one both decode as false. The extra "note" member in the
  // upgrade case is ignored.
  const std::vector<Case> cases = {
      {R"({"result":"idle","retryAfterSeconds":30})", {ClaimResponse::Idle{30}, false}},
      {R"({"result":"idle","retryAfterSeconds":30,"serverPaused":null})", {ClaimResponse::Idle{30}, false}},
      {R"({"result":"wait","reason":"mac_incompatible","retryAfterSeconds":5,"serverPaused":true})",
       {ClaimResponse::Wait{WaitReason::macIncompatible, 5}, true}},
      {R"({"result":"expired","reason":"capture_expired","serverPaused":true})", {ClaimResponse::Expired{}, true}},
      {R"({"result":"upgrade_required","minProtocolVersion":2,"serverPaused":false,"note":"x"})",
       {ClaimResponse::UpgradeRequired{2}, false}},
      {claimedAnswer(kDescriptor), {ClaimResponse::Claimed{sampleDescriptor()}, false}},
  };
  for (const auto& c : cases) {
    const ClaimResponse response = json::decodeText(c.text, decodeClaimResponse);
    EXPECT_EQ(response, c.response) << c.text;
    EXPECT_EQ(roundTrip(response, decodeClaimResponse), response) << c.text;
    // serverPaused is always written back, even when the input text left it out.
    EXPECT_TRUE(written(response).contains("serverPaused")) << c.text;
  }
}

TEST(ClaimResponse, ExpiredWritesItsFixedReason) {
  // Expired holds no reason of its own, but encoding writes the one reason its decoder accepts.
  EXPECT_EQ(json::write(encode(ClaimResponse{ClaimResponse::Expired{}, false})),
            R"({"reason":"capture_expired","result":"expired","serverPaused":false})");
  EXPECT_EQ(json::write(encode(ClaimResponse{ClaimResponse::Wait{WaitReason::macBusy, 10}, true})),
            R"({"reason":"mac_busy","result":"wait","retryAfterSeconds":10,"serverPaused":true})");
}

TEST(ClaimResponse, FailuresNameTheMemberAndTheReceivedText) {
  // Each case gives the input, the error kind, the member path where decoding failed, and the
  // expected detail. An empty path means the error sits at the top level. The result tag must
  // match exactly, so "Claimed" and " idle" are rejected. A nested failure names its full path,
  // such as "claim.inputRefs.Index 0.kind".
  const std::vector<FailureCase> cases = {
      {R"({"result":"Claimed","claim":{}})", json::DecodeError::Kind::dataCorrupted, "result",
       R"(unknown claim result "Claimed")"},
      {R"({"result":" idle","retryAfterSeconds":1})", json::DecodeError::Kind::dataCorrupted, "result",
       R"(unknown claim result " idle")"},
      {R"({"retryAfterSeconds":1})", json::DecodeError::Kind::keyNotFound, "", "result"},
      {R"({"result":"claimed"})", json::DecodeError::Kind::keyNotFound, "", "claim"},
      {R"({"result":"claimed","claim":null})", json::DecodeError::Kind::valueNotFound, "claim", ""},
      {R"({"result":"idle"})", json::DecodeError::Kind::keyNotFound, "", "retryAfterSeconds"},
      {R"({"result":"wait","reason":"mac_asleep","retryAfterSeconds":5})", json::DecodeError::Kind::dataCorrupted,
       "reason", ""},
      {R"({"result":"wait","retryAfterSeconds":5})", json::DecodeError::Kind::keyNotFound, "", "reason"},
      {R"({"result":"expired","reason":"grant_expired","serverPaused":true})", json::DecodeError::Kind::dataCorrupted,
       "reason", "unknown expired reason"},
      {R"({"result":"expired","serverPaused":true})", json::DecodeError::Kind::keyNotFound, "", "reason"},
      {R"({"result":"upgrade_required","minProtocolVersion":"2"})", json::DecodeError::Kind::typeMismatch,
       "minProtocolVersion", ""},
      // The pause flag is read before the tag, so a malformed flag fails even an unknown tag.
      {R"({"result":"idle","retryAfterSeconds":3,"serverPaused":"no"})", json::DecodeError::Kind::typeMismatch,
       "serverPaused", ""},
      {R"({"result":"later","serverPaused":0})", json::DecodeError::Kind::typeMismatch, "serverPaused", ""},
      {claimedAnswer(withMember(kDescriptor, "inputRefs", json::parse(R"([{"kind":"file","id":"f"}])"))),
       json::DecodeError::Kind::dataCorrupted, "claim.inputRefs.Index 0.kind", ""},
      {claimedAnswer(withMember(kDescriptor, "stepKind", json::Value("chat.Turn"))),
       json::DecodeError::Kind::dataCorrupted, "claim.stepKind", ""},
  };
  expectFailures(cases, decodeClaimResponse);
}

TEST(ClaimResponse, AClaimWhoseDescriptorLacksAnyMemberFailsAsAWhole) {
  for (const char* member : {"runId", "workerId", "stepId", "attemptId", "generation", "leaseExpiresAt",
                             "workerRevision", "stepKind", "stepVersion", "inputRefs"}) {
    // Whichever member is removed, the error is keyNotFound located at "claim", and the detail
    // names the missing member.
    const auto error = decodeFailure(claimedAnswer(withoutMember(kDescriptor, member)), decodeClaimResponse);
    EXPECT_EQ(error.kind(), json::DecodeError::Kind::keyNotFound) << member;
    EXPECT_EQ(where(error), "claim") << member;
    EXPECT_EQ(error.detail(), member);
  }
}

TEST(InputRef, HashIsOptional) {
  // A null hash decodes as absent, and an absent hash is left out of the written object instead of
  // being written as null.
  const InputRef ref = json::decodeText(R"({"kind":"receipt","id":"rcpt_1","hash":null})", decodeInputRef);
  EXPECT_EQ(ref, (InputRef{InputRef::Kind::receipt, "rcpt_1", std::nullopt}));
  EXPECT_EQ(json::write(encode(ref)), R"({"id":"rcpt_1","kind":"receipt"})");
  const InputRef grant{InputRef::Kind::captureGrant, "g", "sha256:00"};
  // The captureGrant kind is written as "capture_grant", and a present hash is written.
  EXPECT_EQ(json::write(encode(grant)), R"({"hash":"sha256:00","id":"g","kind":"capture_grant"})");
  EXPECT_EQ(roundTrip(grant, decodeInputRef), grant);
}
