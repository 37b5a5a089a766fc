#include <gtest/gtest.h>

#include <string>

#include "bridge/wire/replies.h"
#include "core/json/codec.h"

namespace bv {
namespace {

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(BridgeRepliesTest, AppRepliesOmitAnAbsentReason) {
  EXPECT_EQ(json::write(encode(BridgeAppReply{BridgeReplyStatus::rejected, std::nullopt})), R"({"status":"rejected"})");
  EXPECT_EQ(json::write(encode(BridgeAppReply{BridgeReplyStatus::rejected, "x"})),
            R"({"reason":"x","status":"rejected"})");

  struct Case {
    const char* text;
    BridgeAppReply reply;
  };
  const Case cases[] = {
      {R"({"status":"rejected"})", {BridgeReplyStatus::rejected, std::nullopt}},
      {R"({"status":"rejected","reason":null})", {BridgeReplyStatus::rejected, std::nullopt}},
      {R"({"status":"queued_for_confirmation","extra":1})", {BridgeReplyStatus::queuedForConfirmation, std::nullopt}},
      {R"({"status":"app_unavailable","reason":"later"})", {BridgeReplyStatus::appUnavailable, "later"}},
  };
  for (const auto& c : cases) EXPECT_EQ(json::decodeText(c.text, decodeBridgeAppReply), c.reply) << c.text;
  EXPECT_THROW(json::decodeText(R"({"status":"accepted"})", decodeBridgeAppReply), json::DecodeError);
  EXPECT_THROW(json::decodeText(R"({"reason":"x"})", decodeBridgeAppReply), json::DecodeError);
}

TEST(BridgeRepliesTest, DecisionsBecomeAppReplies) {
  EXPECT_EQ(BridgeDecision::queuedForConfirmation().appReply(),
            (BridgeAppReply{BridgeReplyStatus::queuedForConfirmation, std::nullopt}));
  EXPECT_EQ(BridgeDecision::rejected("x").appReply(), (BridgeAppReply{BridgeReplyStatus::rejected, "x"}));
}

TEST(BridgeRepliesTest, HostRepliesCarryTheirTypeAndAShortReason) {
  const BridgeNativeHostReply queued("6F9619FF-8B86-4011-B42D-00C04FC964FF", BridgeReplyStatus::queuedForConfirmation,
                                     std::nullopt);
  EXPECT_EQ(json::write(encode(queued)),
            R"({"requestId":"6F9619FF-8B86-4011-B42D-00C04FC964FF","status":"queued_for_confirmation",)"
            R"("type":"brivanta.capture.reply.v1"})");
  EXPECT_EQ(json::decodeText(json::write(encode(queued)), decodeBridgeNativeHostReply), queued);

  // Cut by characters: each of these is one character of several bytes.
  const BridgeNativeHostReply longReason("id", BridgeReplyStatus::rejected, repeat("\u00e9", 250));
  EXPECT_EQ(longReason.reason, repeat("\u00e9", 200));
}

}  // namespace
}  // namespace bv
