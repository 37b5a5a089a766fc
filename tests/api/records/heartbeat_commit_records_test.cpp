/*
 * Tests heartbeat and commit records. Heartbeat and release requests share the attemptId and
 * generation form. The heartbeat directive is one of three exact words. A commit request embeds
 * its tagged step result with the tag members flat beside the result's own members. A commit
 * response needs a disposition of either committed or replayed, plus each of its other members.
 * Inputs are built from a base object with the withMember and withoutMember helpers.
 */
#include <gtest/gtest.h>

#include "api/records/commit_records.h"
#include "api/records/heartbeat_records.h"
#include "api/records/record_test_support.h"

using namespace bv;
using namespace bv::recordtest;

TEST(HeartbeatRecords, RequestAndReleaseShareOneForm) {
  const HeartbeatRequest heartbeat{"att_1", 3};
  EXPECT_EQ(json::write(encode(heartbeat)), R"({"attemptId":"att_1","generation":3})");
  // The release decoder's result compares equal to a HeartbeatRequest, so both requests decode
  // into the same form.
  EXPECT_EQ(json::decodeText(R"({"attemptId":"att_1","generation":3})", decodeReleaseRequest), heartbeat);
  // generation is required, so a request with only attemptId fails.
  EXPECT_THROW(json::decodeText(R"({"attemptId":"att_1"})", decodeHeartbeatRequest), json::DecodeError);
}

TEST(HeartbeatRecords, DirectiveIsOneOfThreeWords) {
  // continue_ carries an underscore because continue is a C++ keyword. It is still written as
  // "continue".
  const std::pair<const char*, HeartbeatDirective> directives[] = {{"continue", HeartbeatDirective::continue_},
                                                                   {"stop", HeartbeatDirective::stop},
                                                                   {"handoff", HeartbeatDirective::handoff}};
  for (const auto& [text, directive] : directives) {
    const HeartbeatResponse response = json::decodeText(
        withMember(R"({"leaseExpiresAt":"t"})", "directive", json::Value(text)), decodeHeartbeatResponse);
    EXPECT_EQ(response, (HeartbeatResponse{"t", directive})) << text;
    EXPECT_EQ(roundTrip(response, decodeHeartbeatResponse), response);
  }
  // Matching is exact: an unknown word, a capitalised word and a different spelling each fail with
  // dataCorrupted at "directive".
  for (const char* text : {"pause", "Continue", "hand_off"}) {
    const auto error =
        decodeFailure(withMember(R"({"leaseExpiresAt":"t"})", "directive", json::Value(text)), decodeHeartbeatResponse);
    EXPECT_EQ(error.kind(), json::DecodeError::Kind::dataCorrupted) << text;
    EXPECT_EQ(where(error), "directive");
  }
}

TEST(CommitRecords, RequestCarriesTheTaggedResultFlat) {
  // The third argument, 7, is the one written as expectedWorkerRevision, as checked below.
  const CommitRequest request{"att_1", 2, 7, "run_1:step:0",
                              StepResult{ChatTurnStepResult{1,
                                                            "conv_1",
                                                            "run_1",
                                                            0,
                                                            {{ChatTurnStepResult::Part::Text{"Hello"}}},
                                                            ChatTurnStepResult::Disposition::final}}};
  const json::Object members = written(request);
  // stepKind and stepVersion sit beside conversationId and the other members inside result rather
  // than in a nested wrapper. Each text part carries its "type" tag.
  EXPECT_EQ(members.at("result"),
            json::parse(R"({"stepKind":"chat.turn","stepVersion":1,"conversationId":"conv_1","turnId":"run_1",
                           "stepIndex":0,"parts":[{"type":"text","text":"Hello"}],"disposition":"final"})"));
  EXPECT_EQ(members.at("expectedWorkerRevision"), json::Value(7));
  EXPECT_EQ(roundTrip(request, decodeCommitRequest), request);
}

TEST(CommitRecords, ResponseDispositionIsCommittedOrReplayed) {
  constexpr std::string_view base =
      R"({"receiptId":"rcpt_1","workerRevision":8,"checkpointVersion":3,"runEventCursor":41})";
  const auto committed =
      json::decodeText(withMember(base, "disposition", json::Value("committed")), decodeCommitResponse);
  const auto replayed =
      json::decodeText(withMember(base, "disposition", json::Value("replayed")), decodeCommitResponse);
  EXPECT_EQ(committed, (CommitResponse{"rcpt_1", CommitResponse::Disposition::committed, 8, 3, 41}));
  EXPECT_EQ(replayed, (CommitResponse{"rcpt_1", CommitResponse::Disposition::replayed, 8, 3, 41}));
  EXPECT_EQ(roundTrip(replayed, decodeCommitResponse), replayed);

  // An unknown word, a different case and the empty string all fail at the disposition member.
  for (const char* text : {"duplicate", "Replayed", ""}) {
    EXPECT_EQ(where(decodeFailure(withMember(base, "disposition", json::Value(text)), decodeCommitResponse)),
              "disposition")
        << text;
  }
  for (const char* member : {"receiptId", "workerRevision", "checkpointVersion", "runEventCursor"}) {
    // The disposition is added back after one other member is removed, so only that member is
    // missing and the detail must name it.
    const auto text = withMember(withoutMember(base, member), "disposition", json::Value("committed"));
    EXPECT_EQ(decodeFailure(text, decodeCommitResponse).detail(), member);
  }
}
