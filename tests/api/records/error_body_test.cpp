/*
 * Tests decoding and re-encoding of the server's error answers. The error kind must be one of its
 * exact snake-case strings and the message must be present text, though it may be empty.
 * retryAfterSeconds is optional and written back only when it holds a value. Failures are checked
 * by kind and by member path.
 */
#include "api/records/error_body.h"

#include <gtest/gtest.h>

#include "api/records/record_test_support.h"

using namespace bv;
using namespace bv::recordtest;

TEST(ErrorBody, DecodesTheServersErrorAnswers) {
  struct Case {
    const char* text;
    ErrorBody body;
  };
  // A null retryAfterSeconds reads as absent, an empty message is accepted, and the unknown
  // requestId member is ignored.
  for (const auto& c : {
           Case{R"({"error":"rate_limited","message":"Slow down","retryAfterSeconds":30})",
                {ErrorBody::Kind::rateLimited, "Slow down", 30}},
           Case{R"({"error":"not_found","message":"No such run","retryAfterSeconds":null})",
                {ErrorBody::Kind::notFound, "No such run", std::nullopt}},
           Case{R"({"error":"idempotency_conflict","message":"","requestId":"r1"})",
                {ErrorBody::Kind::idempotencyConflict, "", std::nullopt}},
           Case{R"({"error":"upgrade_required","message":"Update the app"})",
                {ErrorBody::Kind::upgradeRequired, "Update the app", std::nullopt}},
       }) {
    const ErrorBody body = json::decodeText(c.text, decodeErrorBody);
    EXPECT_EQ(body, c.body) << c.text;
    EXPECT_EQ(roundTrip(body, decodeErrorBody), body);
    // Absent and null both read as absent, but only a present value is written.
    EXPECT_EQ(written(body).contains("retryAfterSeconds"), body.retryAfterSeconds.has_value());
  }
}

TEST(ErrorBody, FailsOnAnUnknownKindOrAMissingMessage) {
  struct Case {
    const char* text;
    json::DecodeError::Kind kind;
    const char* where;
  };
  // The kind must match exactly, so different case, camel case and unknown words all fail at
  // "error". Missing keys report the top level (empty path). A null message fails at "message",
  // and a quoted number fails at retryAfterSeconds.
  for (const auto& c : {
           Case{R"({"error":"Not_Found","message":"m"})", json::DecodeError::Kind::dataCorrupted, "error"},
           Case{R"({"error":"notFound","message":"m"})", json::DecodeError::Kind::dataCorrupted, "error"},
           Case{R"({"error":"teapot","message":"m"})", json::DecodeError::Kind::dataCorrupted, "error"},
           Case{R"({"error":"invalid"})", json::DecodeError::Kind::keyNotFound, ""},
           Case{R"({"error":"invalid","message":null})", json::DecodeError::Kind::valueNotFound, "message"},
           Case{R"({"message":"m"})", json::DecodeError::Kind::keyNotFound, ""},
           Case{R"({"error":"fenced","message":"m","retryAfterSeconds":"5"})", json::DecodeError::Kind::typeMismatch,
                "retryAfterSeconds"},
       }) {
    const auto error = decodeFailure(c.text, decodeErrorBody);
    EXPECT_EQ(error.kind(), c.kind) << c.text;
    EXPECT_EQ(where(error), c.where) << c.text;
  }
}
