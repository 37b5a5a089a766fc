/*
 * Tests JSON decoding and encoding of input-request lists, capture grant requests and responses,
 * and chat placement states and responses. kItem is one valid list item. kGrantRequestBase holds
 * the required grant members, so grantRequest can append extra members before closing the object.
 * kState and minimalState give the same placement state as text and as a value. decodeFailure
 * captures the DecodeError from any decoder so tests can check its kind, detail and path, and most
 * tests also encode and decode again to check the round trip.
 */
#include "api/records/input_request_records.h"

#include <gtest/gtest.h>

#include "core/json/codec.h"

using namespace bv;

namespace {

// Takes the decoder as a parameter so one helper serves every record type. If decoding succeeds,
// it adds a non-fatal failure and returns a placeholder dataCorrupted error.
template <class F>
json::DecodeError decodeFailure(std::string_view text, F decodeFn) {
  try {
    json::decodeText(text, decodeFn);
  } catch (const json::DecodeError& e) {
    return e;
  }
  ADD_FAILURE() << "decoded: " << text;
  return json::DecodeError(json::DecodeError::Kind::dataCorrupted, {}, "decoded");
}

constexpr const char* kItem =
    R"({"runId":"run_1","inputRequestId":"ir_1","runTitle":"Week 2","workspaceName":"Acme","purpose":"weekly_review.metrics"})";

// Has no braces and no trailing comma, so any extra members a caller adds must start with a comma,
// as in R"(,"kind":null)".
constexpr const char* kGrantRequestBase =
    R"("runId":"run_1","inputRequestId":"ir_1","adapter":{"id":"ga4","version":2},"contentHash":"sha256:ab",)"
    R"("destinations":["workspace"],"purpose":"weekly_review.metrics")";

// Wraps the base members and extraMembers in braces and decodes the result. Passing "" yields the
// base request alone.
CaptureGrantRequest grantRequest(std::string_view extraMembers) {
  return json::decodeText("{" + std::string(kGrantRequestBase) + std::string(extraMembers) + "}",
                          decodeCaptureGrantRequest);
}

constexpr const char* kState = R"({"conversationId":"conv_1","override":"inherit","effective":"mac","version":3})";

// The three empty braces are the optional members absent from kState, and the effective runner and
// version match it. This value must therefore equal kState decoded.
ChatPlacementState minimalState() {
  return ChatPlacementState{"conv_1", ChatPlacementOverride::inherit, {}, {}, RunnerKind::mac, {}, 3};
}

ChatPlacementResponse placement(std::string_view text) { return json::decodeText(text, decodeChatPlacementResponse); }

}  // namespace

// An empty list decodes, a missing "requests" member fails with that name as detail, and a
// one-item list survives encode and decode unchanged.
TEST(InputRequestRecords, ListDecoding) {
  EXPECT_TRUE(json::decodeText(R"({"requests":[]})", decodeInputRequestList).requests.empty());
  EXPECT_EQ(decodeFailure("{}", decodeInputRequestList).detail(), "requests");

  const InputRequestList list =
      json::decodeText(std::string(R"({"requests":[)") + kItem + "]}", decodeInputRequestList);
  ASSERT_EQ(list.requests.size(), 1u);
  EXPECT_EQ(list.requests[0],
            (InputRequestItem{"run_1", "ir_1", "Week 2", "Acme", CapturePurpose::weeklyReviewMetrics}));
  EXPECT_EQ(json::decodeText(json::write(encode(list)), decodeInputRequestList), list);

  // One bad item fails the whole list.
  for (
      const char* bad : {
          R"({"runId":"run_2","inputRequestId":"ir_2","runTitle":"W","workspaceName":"A","purpose":"weekly_review.draft"})",
          R"({"runId":"run_2","inputRequestId":"ir_2","runTitle":"W","purpose":"weekly_review.metrics"})",
          R"({"runId":"run_2","inputRequestId":null,"runTitle":"W","workspaceName":"A","purpose":"weekly_review.metrics"})",
      }) {
    // Each bad item follows a good one, so the whole list must fail even though its first item is
    // valid. The bad items use a purpose of weekly_review.draft, lack workspaceName, or have a
    // null inputRequestId.
    EXPECT_THROW(json::decodeText(std::string(R"({"requests":[)") + kItem + "," + bad + "]}", decodeInputRequestList),
                 json::DecodeError)
        << bad;
  }
}

// Changing the run title leaves id() equal while operator== sees the difference. The two items
// share an id yet compare unequal.
TEST(InputRequestRecords, ItemsAreIdentifiedByTheirRequestId) {
  const InputRequestItem a{"run_1", "ir_1", "Week 2", "Acme", CapturePurpose::weeklyReviewMetrics};
  InputRequestItem b = a;
  b.runTitle = "Week 2 (renamed)";
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, b);
}

// An absent or null kind decodes as chromeTab. Other kinds must match their lower-case raw value
// exactly. The last two texts add a second destinations or purpose with a value the decoder does
// not accept, and both must throw.
TEST(InputRequestRecords, GrantRequestKindDefaultsToBrowserTab) {
  EXPECT_EQ(grantRequest("").kind, CaptureKind::chromeTab);
  EXPECT_EQ(grantRequest(R"(,"kind":null)").kind, CaptureKind::chromeTab);
  EXPECT_EQ(grantRequest(R"(,"kind":"mac_file")").kind, CaptureKind::macFile);
  EXPECT_EQ(grantRequest(R"(,"kind":"mac_screen")").kind, CaptureKind::macScreen);
  EXPECT_THROW(grantRequest(R"(,"kind":"Mac_file")"), json::DecodeError);
  EXPECT_THROW(grantRequest(R"(,"destinations":["cloud"])"), json::DecodeError);
  EXPECT_THROW(grantRequest(R"(,"purpose":"weekly_review.draft")"), json::DecodeError);
}

// Optional members are left out when nullopt and written when set, even to an empty string. The
// local capture writes "sourceLabel":"" and no origin, path or documentBinding. The tab capture
// writes those three and no sourceLabel.
TEST(InputRequestRecords, GrantRequestWritesTheMembersOfItsSource) {
  const CaptureGrantRequest local{"run_1",
                                  "ir_1",
                                  {"screen", 1},
                                  CaptureKind::macScreen,
                                  "",
                                  std::nullopt,
                                  std::nullopt,
                                  std::nullopt,
                                  "sha256:0f",
                                  {Destination::localProcessing, Destination::workspace},
                                  CapturePurpose::weeklyReviewMetrics};
  EXPECT_EQ(json::write(encode(local)),
            R"({"adapter":{"id":"screen","version":1},"contentHash":"sha256:0f",)"
            R"("destinations":["local_processing","workspace"],"inputRequestId":"ir_1","kind":"mac_screen",)"
            R"("purpose":"weekly_review.metrics","runId":"run_1","sourceLabel":""})");

  const CaptureGrantRequest tab{"run_1",
                                "ir_1",
                                {"ga4", 2},
                                CaptureKind::chromeTab,
                                std::nullopt,
                                "https://analytics.example",
                                "/report",
                                "sha256:aa",
                                "sha256:0f",
                                {Destination::workspace},
                                CapturePurpose::weeklyReviewMetrics};
  EXPECT_EQ(
      json::write(encode(tab)),
      R"({"adapter":{"id":"ga4","version":2},"contentHash":"sha256:0f","destinations":["workspace"],)"
      R"("documentBinding":"sha256:aa","inputRequestId":"ir_1","kind":"chrome_tab",)"
      R"("origin":"https://analytics.example","path":"/report","purpose":"weekly_review.metrics","runId":"run_1"})");

  // Both requests must decode back to equal values, so an empty sourceLabel stays distinct from an
  // absent one after a round trip.
  for (const auto& request : {local, tab}) {
    EXPECT_EQ(json::decodeText(json::write(encode(request)), decodeCaptureGrantRequest), request);
  }
}

TEST(InputRequestRecords, GrantResponse) {
  // Unknown members such as "x" are ignored. A missing captureProof reports its name as detail,
  // and a missing expiresAt also fails.
  EXPECT_EQ(json::decodeText(R"({"captureGrantId":"g","captureProof":"p","expiresAt":"2026-01-05T10:00:00Z","x":[1]})",
                             decodeCaptureGrantResponse),
            (CaptureGrantResponse{"g", "p", "2026-01-05T10:00:00Z"}));
  EXPECT_EQ(decodeFailure(R"({"captureGrantId":"g","expiresAt":"t"})", decodeCaptureGrantResponse).detail(),
            "captureProof");
  EXPECT_THROW(json::decodeText(R"({"captureGrantId":"g","captureProof":"p"})", decodeCaptureGrantResponse),
               json::DecodeError);
}

// The minimal state writes only its four required members, in sorted key order. The full state,
// with every optional member set, must round-trip unchanged.
TEST(InputRequestRecords, PlacementStateOptionalMembers) {
  const ChatPlacementState minimal = json::decodeText(kState, decodeChatPlacementState);
  EXPECT_EQ(minimal, minimalState());
  EXPECT_EQ(json::write(encode(minimal)),
            R"({"conversationId":"conv_1","effective":"mac","override":"inherit","version":3})");

  const ChatPlacementState full{"conv_1",
                                ChatPlacementOverride::inherit,
                                ChatPlacementOverride::cloudOnly,
                                WorkspaceDefaultPlacement::macPreferred,
                                RunnerKind::cloud,
                                ChatPlacementState::ActiveTurn{"turn_1", RunnerKind::mac, "streaming"},
                                4};
  EXPECT_EQ(json::decodeText(json::write(encode(full)), decodeChatPlacementState), full);

  for (
      const char* bad : {
          R"({"conversationId":"c","override":"mac_preferred","effective":"mac","version":1})",
          R"({"conversationId":"c","override":"inherit","workspaceDefault":"inherit","effective":"mac","version":1})",
          R"({"conversationId":"c","override":"inherit","effective":"mac","version":1,"activeTurn":{"turnId":"t","runner":"mac"}})",
          R"({"conversationId":"c","override":"inherit","effective":"cloud_only","version":1})",
      }) {
    // Each text misuses one value: mac_preferred as an override, inherit as a workspace default,
    // cloud_only as the effective runner. The fourth text's active turn lacks its third member,
    // and each of these must throw.
    EXPECT_THROW(json::decodeText(bad, decodeChatPlacementState), json::DecodeError) << bad;
  }
}

// Each result tag maps to its own variant holding the decoded state. "blocked" also needs a
// WaitReason blocker and a message.
TEST(InputRequestRecords, PlacementResponseDecoding) {
  const std::string state = kState;
  EXPECT_EQ(placement(R"({"result":"applied","state":)" + state + "}"),
            ChatPlacementResponse{ChatPlacementResponse::Applied{minimalState()}});
  EXPECT_EQ(placement(R"({"result":"accepted","state":)" + state + "}"),
            ChatPlacementResponse{ChatPlacementResponse::Accepted{minimalState()}});
  EXPECT_EQ(placement(R"({"result":"conflict","state":)" + state + "}"),
            ChatPlacementResponse{ChatPlacementResponse::Conflict{minimalState()}});
  EXPECT_EQ(
      placement(R"({"result":"blocked","blocker":"mac_offline","message":"Mac is offline","state":)" + state + "}"),
      (ChatPlacementResponse{
          ChatPlacementResponse::Blocked{WaitReason::macOffline, "Mac is offline", minimalState()}}));

  using Kind = json::DecodeError::Kind;
  const struct {
    std::string text;
    Kind kind;
    std::string detail;
  } failures[] = {
      {R"({"result":"applied"})", Kind::keyNotFound, "state"},
      // The state is read before the tag.
      {R"({"result":"rejected"})", Kind::keyNotFound, "state"},
      {R"({"result":"rejected","state":)" + state + "}", Kind::dataCorrupted, "unknown placement result \"rejected\""},
      {R"({"result":"Applied","state":)" + state + "}", Kind::dataCorrupted, "unknown placement result \"Applied\""},
      {R"({"state":)" + state + "}", Kind::keyNotFound, "result"},
      {R"({"result":"blocked","blocker":"mac_offline","state":)" + state + "}", Kind::keyNotFound, "message"},
      {R"({"result":"blocked","message":"m","state":)" + state + "}", Kind::keyNotFound, "blocker"},
  };
  // The state is decoded before the result tag, so an unknown tag with no state fails on "state".
  // With a state present, an unknown or miscased tag fails as dataCorrupted, and the detail quotes
  // the tag.
  for (const auto& f : failures) {
    const json::DecodeError e = decodeFailure(f.text, decodeChatPlacementResponse);
    EXPECT_EQ(e.kind(), f.kind) << f.text;
    EXPECT_EQ(e.detail(), f.detail) << f.text;
  }
  // The path of an unknown-result error is the single keyed step "result" with no index.
  EXPECT_EQ(decodeFailure(R"({"result":"rejected","state":)" + state + "}", decodeChatPlacementResponse).path(),
            (json::CodingPath{{"result", std::nullopt}}));
  // A blocker outside the WaitReason values, here "offline" instead of "mac_offline", fails the
  // whole response.
  EXPECT_THROW(placement(R"({"result":"blocked","blocker":"offline","message":"m","state":)" + state + "}"),
               json::DecodeError);
}

TEST(InputRequestRecords, PlacementResponseEncoding) {
  // The state is encoded once and spliced into the expected text. The response must write its tag
  // and blocked members around exactly that nested state.
  const std::string state = json::write(encode(minimalState()));
  const ChatPlacementResponse blocked{ChatPlacementResponse::Blocked{WaitReason::macBusy, "busy", minimalState()}};
  EXPECT_EQ(json::write(encode(blocked)),
            R"({"blocker":"mac_busy","message":"busy","result":"blocked","state":)" + state + "}");
  EXPECT_EQ(json::write(encode(ChatPlacementResponse{ChatPlacementResponse::Conflict{minimalState()}})),
            R"({"result":"conflict","state":)" + state + "}");
  // Every variant round-trips, and state() returns the held state whichever variant is set.
  for (const ChatPlacementResponse& r : {blocked, ChatPlacementResponse{ChatPlacementResponse::Applied{minimalState()}},
                                         ChatPlacementResponse{ChatPlacementResponse::Accepted{minimalState()}}}) {
    EXPECT_EQ(placement(json::write(encode(r))), r);
    EXPECT_EQ(r.state(), minimalState());
  }
}
