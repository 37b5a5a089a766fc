/*
 * Tests APIError equality and its what() text. Equality compares the case and payload, including
 * each ErrorBody field, the HTTP status, and the rateLimited value, where none differs from 0. Any
 * two transport errors are equal regardless of code, and any two decoding errors regardless of the
 * decoder's error. Text is the case name, then the payload in parentheses, with "none" for an
 * absent value and an ErrorBody written as its JSON.
 */
#include "api/client/api_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace bv {
namespace {

using K = ErrorBody::Kind;

TEST(APIError, EqualityFollowsCaseAndPayload) {
  const ErrorBody a{K::fenced, "m", std::nullopt};
  const ErrorBody withRetry{K::fenced, "m", 5};
  const json::DecodeError decodeA(json::DecodeError::Kind::keyNotFound, {}, "x");
  const json::DecodeError decodeB(json::DecodeError::Kind::dataCorrupted, {}, "y");
  // Each pair states whether left == right must hold.
  struct Pair {
    APIError left;
    APIError right;
    bool equal;
  };
  const Pair pairs[] = {
      {APIError::conflict(a), APIError::conflict(a), true},
      {APIError::conflict(a), APIError::conflict(withRetry), false},
      {APIError::conflict(a), APIError::invalid(a), false},
      {APIError::disabled(a), APIError::disabled(ErrorBody{K::fenced, "other", std::nullopt}), false},
      {APIError::rateLimited(std::nullopt), APIError::rateLimited(std::nullopt), true},
      {APIError::rateLimited(std::nullopt), APIError::rateLimited(0), false},
      {APIError::rateLimited(1.5), APIError::rateLimited(1.5), true},
      {APIError::http(500, std::nullopt), APIError::http(500, std::nullopt), true},
      {APIError::http(500, std::nullopt), APIError::http(500, a), false},
      {APIError::http(500, a), APIError::http(502, a), false},
      {APIError::transport(TransportError(TransportError::Code::timedOut, "")),
       APIError::transport(TransportError(TransportError::Code::badURL, "")), true},
      {APIError::decoding(decodeA), APIError::decoding(decodeB), true},
      {APIError::unauthorized(), APIError::unauthorized(), true},
      {APIError::signedOut(), APIError::notFound(), false},
  };
  for (const Pair& p : pairs) {
    // Both texts are printed so a mismatch shows which pair failed.
    EXPECT_EQ(p.left == p.right, p.equal) << p.left.what() << " vs " << p.right.what();
  }
}

TEST(APIError, TextIsTheCaseNameWithItsPayload) {
  const ErrorBody body{K::disabled, "off", 3};
  EXPECT_STREQ(APIError::unauthorized().what(), "unauthorized");
  EXPECT_STREQ(APIError::notFound().what(), "notFound");
  EXPECT_STREQ(APIError::rateLimited(1.5).what(), "rateLimited(1.5)");
  EXPECT_STREQ(APIError::rateLimited(std::nullopt).what(), "rateLimited(none)");
  EXPECT_STREQ(APIError::disabled(body).what(),
               R"(disabled({"error":"disabled","message":"off","retryAfterSeconds":3}))");
  EXPECT_STREQ(APIError::http(502, std::nullopt).what(), "http(502, none)");
  EXPECT_STREQ(APIError::transport(TransportError(TransportError::Code::timedOut, "idle")).what(),
               "transport(timedOut: idle)");
}

}  // namespace
}  // namespace bv
