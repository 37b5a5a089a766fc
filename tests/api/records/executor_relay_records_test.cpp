/*
 * Tests the executor relay records. A poll answer requires its frames array, which may be empty,
 * and reads a null retry hint as absent. Each frame's args must be a JSON object. A completion
 * request leaves its empty optional member out of the written object and round-trips. The
 * completion answer requires ok, and the registration answer requires all five of its members.
 */
#include "api/records/executor_relay_records.h"

#include <gtest/gtest.h>

#include "api/records/record_test_support.h"
#include "core/json/codec.h"

namespace bv {
namespace {

using recordtest::decodeFailure;
using recordtest::memberNames;
using recordtest::where;

TEST(ExecutorRelayRecords, PollAnswerNeedsFramesAndReadsANullHintAsAbsent) {
  // An empty frames array is valid. Only a missing frames member fails.
  const auto empty = json::decodeText(R"({"frames":[]})", decodeExecutorRelayPollResponse);
  EXPECT_TRUE(empty.frames.empty());
  EXPECT_EQ(empty.retryAfterSeconds, std::nullopt);
  EXPECT_EQ(json::decodeText(R"({"frames":[],"retryAfterSeconds":null})", decodeExecutorRelayPollResponse), empty);

  const auto framed = json::decodeText(
      R"({"frames":[{"id":"f","tool":"read","args":{"path":"/tmp"},"expiresAt":"2030"}],"retryAfterSeconds":1.5})",
      decodeExecutorRelayPollResponse);
  ASSERT_EQ(framed.frames.size(), 1u);
  EXPECT_EQ(framed.frames[0].args.at("path"), JSONValue("/tmp"));
  // The retry hint keeps fractions such as 1.5 seconds.
  EXPECT_EQ(framed.retryAfterSeconds, 1.5);

  EXPECT_EQ(decodeFailure("{}", decodeExecutorRelayPollResponse).kind(), json::DecodeError::Kind::keyNotFound);
  const auto arrayArgs =
      decodeFailure(R"({"frames":[{"id":"f","tool":"t","args":[],"expiresAt":"e"}]})", decodeExecutorRelayPollResponse);
  EXPECT_EQ(arrayArgs.kind(), json::DecodeError::Kind::typeMismatch);
  EXPECT_EQ(where(arrayArgs), "frames.Index 0.args");
}

TEST(ExecutorRelayRecords, CompletionLeavesOutAbsentMembers) {
  // The third member is empty, so memberNames shows it was not written at all, not even as null.
  const ExecutorRelayCompleteRequest failed{"complete", "f", std::nullopt, true, "boom"};
  EXPECT_EQ(memberNames(failed), (std::set<std::string>{"type", "frameId", "isError", "error"}));
  EXPECT_EQ(json::decodeText(json::write(encode(failed)), decodeExecutorRelayCompleteRequest), failed);

  EXPECT_FALSE(json::decodeText(R"({"ok":false})", decodeExecutorRelayCompleteResponse).ok);
  EXPECT_EQ(decodeFailure("{}", decodeExecutorRelayCompleteResponse).kind(), json::DecodeError::Kind::keyNotFound);
}

TEST(ExecutorRelayRecords, RegistrationAnswerNeedsEveryMember) {
  const std::string whole = R"({"connectionId":"c","instanceId":"i","deviceId":"d","url":"u","status":"s"})";
  EXPECT_EQ(json::decodeText(whole, decodeExecutorRelayRegisterResponse),
            (ExecutorRelayRegisterResponse{"c", "i", "d", "u", "s"}));
  // Each answer lacks exactly one member, and the error detail must name that member.
  for (const char* member : {"connectionId", "instanceId", "deviceId", "url", "status"}) {
    EXPECT_EQ(decodeFailure(recordtest::withoutMember(whole, member), decodeExecutorRelayRegisterResponse).detail(),
              member);
  }
}

}  // namespace
}  // namespace bv
