/*
 * Tests the helpers that build request addresses and read Retry-After: pathSegment percent-encodes
 * one argument as a single path segment, requestURL joins a base address, a relative path and
 * optional query items, and parseRetryAfterSeconds reads a header value as seconds. The address
 * helpers report bad input by throwing DPoPError.
 */
#include "api/client/request_address.h"

#include <gtest/gtest.h>

#include <cmath>

#include "api/client/retry_after.h"
#include "api/identity/dpop.h"

namespace bv {
namespace {

TEST(PathSegment, EncodesEverythingThatWouldEndOrEscapeTheSegment) {
  struct Case {
    std::string_view argument;
    std::string_view segment;
  };
  // Characters such as ":+=&@" stay as they are; "/", "?", "#", "%", space, NUL and each non-ASCII
  // UTF-8 byte are encoded, so "ü" becomes "%C3%BC". "%2e%2e" becomes "%252e%252e" and cannot
  // decode to "..".
  const Case cases[] = {
      {"run_1-a.b~c", "run_1-a.b~c"},
      {"run 1", "run%201"},
      {"a/b", "a%2Fb"},
      {"../x", "..%2Fx"},
      {"a?b#c", "a%3Fb%23c"},
      {"100%", "100%25"},
      {"%2e%2e", "%252e%252e"},
      {"run:step:3", "run:step:3"},
      {"a+b=c&d@e", "a+b=c&d@e"},
      {"grüß", "gr%C3%BC%C3%9F"},
      {"...", "..."},
      {std::string_view("a\0b", 3), "a%00b"},
  };
  for (const Case& c : cases) EXPECT_EQ(pathSegment(c.argument), c.segment) << c.argument;
}

TEST(PathSegment, RefusesArgumentsThatAreNotOneResource) {
  // Empty, "." and ".." would name no resource or step to the parent, so they are refused, while
  // "..." is encoded as is.
  for (std::string_view argument : {"", ".", ".."}) {
    EXPECT_THROW(pathSegment(argument), DPoPError) << argument;
  }
}

TEST(RequestURL, AppendsThePathAsComponentsAndSetsTheQueryOnlyWhenGiven) {
  EXPECT_EQ(requestURL("http://h:3000/api/v1", "runs/claim", {}), "http://h:3000/api/v1/runs/claim");
  EXPECT_EQ(requestURL("http://h:3000/api/v1/", "runs/claim", {}), "http://h:3000/api/v1/runs/claim");
  EXPECT_EQ(requestURL("http://h:3000", "runs", {}), "http://h:3000/runs");
  // A query item with no value is written as a bare name; "=" and "+" inside values are encoded.
  EXPECT_EQ(requestURL("http://h/v1", "e", {{"a", "1"}, {"b", "x=y+z"}, {"c", std::nullopt}}),
            "http://h/v1/e?a=1&b=x%3Dy%2Bz&c");
  EXPECT_THROW(requestURL("not an address", "x", {}), DPoPError);
  EXPECT_THROW(requestURL("", "x", {}), DPoPError);
  EXPECT_THROW(requestURL("http://h/v1", "a b", {}), DPoPError);
}

TEST(RetryAfter, ReadsTheWholeValueAsACLocaleNumber) {
  struct Case {
    std::string_view text;
    std::optional<double> seconds;
  };
  // The whole text must parse: sign, exponent and hex forms are read, while surrounding spaces, a
  // decimal comma, an HTTP date or a unit suffix give nullopt.
  const Case cases[] = {
      {"12", 12},
      {"1.5", 1.5},
      {"+2", 2},
      {"-3", -3},
      {"1e2", 100},
      {"0x10", 16},
      {"0x1p-1", 0.5},
      {"0", 0},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"", std::nullopt},
      {"1,5", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"12s", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseRetryAfterSeconds(c.text), c.seconds) << c.text;
  EXPECT_TRUE(std::isinf(*parseRetryAfterSeconds("inf")));
  EXPECT_TRUE(std::isnan(*parseRetryAfterSeconds("nan")));
}

}  // namespace
}  // namespace bv
