/*
 * Checks CallbackValidator, which judges an address the app is opened with against the pending
 * sign-in or pairing intent. validate looks at the scheme, then the address shape, the pending
 * intent and whether its purpose fits the host, the query, and finally the state. It returns
 * either an Outcome (authorized with the code, or resumeRequested) or the first Rejection it
 * meets. Only an authorized result clears pending, so a code is handed out once, and the states of
 * superseded intents get a rejection of their own. constantTimeEqual is checked for its equality
 * results.
 */
#include "api/identity/callback_validator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

using namespace bv;

namespace {

using Purpose = CallbackValidator::Purpose;
using Rejection = CallbackValidator::Rejection;
using Outcome = CallbackValidator::Outcome;
using Intent = CallbackValidator::Intent;

// Both intents carry state "s1", so the table can tell a purpose mismatch from a state mismatch.
const Intent kSignIn{Purpose::webSession, "s1"};
const Intent kPairing{Purpose::pairing, "s1"};

// describe turns a result into the names used in the table, with an authorized code shown in
// parentheses.
std::string describe(const CallbackValidator::Result& result) {
  if (const auto* outcome = std::get_if<Outcome>(&result)) {
    return outcome->kind == Outcome::Case::resumeRequested ? "resumeRequested" : "authorized(" + outcome->code + ")";
  }
  // The names are indexed by the Rejection's value, so their order must follow the enum's
  // declaration order.
  static const char* names[] = {"wrongScheme", "unexpectedShape", "nothingPending", "purposeMismatch",
                                "badQuery",    "stateMismatch",   "superseded"};
  return names[static_cast<int>(std::get<Rejection>(result))];
}

// pending is the intent set before validate runs; nullopt means no flow is waiting.
struct Case {
  std::optional<Intent> pending;
  const char* address;
  const char* expected;
};

}  // namespace

TEST(CallbackValidator, Table) {
  // The scheme is matched case-insensitively and must be present. Any port, user info or fragment,
  // even an empty one, is a shape error. The path must be exactly "/finish" or "/resume", with
  // case mattering and no trailing slash. The host is matched case-insensitively after
  // percent-decoding.
  const Case cases[] = {
      // Scheme.
      {kSignIn, "https://desktop-auth/finish?code=c&state=s1", "wrongScheme"},
      {kSignIn, "desktop-auth/finish?code=c&state=s1", "wrongScheme"},
      {kSignIn, "com.brivanta.macx://desktop-auth/finish?code=c&state=s1", "wrongScheme"},
      {kSignIn, "COM.Brivanta.MAC://desktop-auth/finish?code=c&state=s1", "authorized(c)"},
      // Shape, before host and query are looked at.
      {kSignIn, "com.brivanta.mac://desktop-auth:443/finish?code=c&state=s1", "unexpectedShape"},
      {kSignIn, "com.brivanta.mac://desktop-auth:/finish?code=c&state=s1", "unexpectedShape"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?code=c&state=s1#x", "unexpectedShape"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?code=c&state=s1#", "unexpectedShape"},
      {kSignIn, "com.brivanta.mac://me@desktop-auth/finish?code=c&state=s1", "unexpectedShape"},
      {kSignIn, "com.brivanta.mac://me:pw@desktop-pair/finish?code=c&state=s1", "unexpectedShape"},
      {std::nullopt, "com.brivanta.mac://desktop-auth:1/resume", "unexpectedShape"},
      {kSignIn, "com.brivanta.mac://desktop-auth/Finish?code=c&state=s1", "unexpectedShape"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish/?code=c&state=s1", "unexpectedShape"},
      {kSignIn, "com.brivanta.mac://desktop-auth/other?code=c&state=s1", "unexpectedShape"},
      {kSignIn, "com.brivanta.mac://desktop-auth/fin ish", "unexpectedShape"},
      // Resume: nothing else is examined.
      {std::nullopt, "com.brivanta.mac://desktop-auth/resume", "resumeRequested"},
      {kPairing, "com.brivanta.mac://Desktop-AUTH/resume?anything=1&x", "resumeRequested"},
      {std::nullopt, "com.brivanta.mac://desktop-pair/resume", "unexpectedShape"},
      // Pending flow and purpose.
      {std::nullopt, "com.brivanta.mac://desktop-auth/finish?code=c&state=s1", "nothingPending"},
      {kPairing, "com.brivanta.mac://desktop-auth/finish?code=c&state=s1", "purposeMismatch"},
      {kSignIn, "com.brivanta.mac://desktop-pair/finish?code=c&state=s1", "purposeMismatch"},
      {kSignIn, "com.brivanta.mac:/finish?code=c&state=s1", "purposeMismatch"},
      {kPairing, "com.brivanta.mac://DESKTOP-PAIR/finish?state=s1&code=c", "authorized(c)"},
      {kPairing, "com.brivanta.mac://desktop%2Dpair/%66inish?code=a%20b%2Bc&state=s%31", "authorized(a b+c)"},
      // Query.
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?code=c&state=s1&x=1", "badQuery"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?code=c&code=d", "badQuery"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?code=c", "badQuery"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish", "badQuery"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?", "badQuery"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?code&state=s1", "badQuery"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?code=&state=s1", "badQuery"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?code=c&state=", "badQuery"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?Code=c&state=s1", "badQuery"},
      // State.
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?code=c&state=s2", "stateMismatch"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?code=c&state=s1s1", "stateMismatch"},
      {kSignIn, "com.brivanta.mac://desktop-auth/finish?code=c&state=S1", "stateMismatch"},
  };
  // The query must hold exactly code and state, once each, non-empty, in either order, with
  // case-sensitive names and percent-decoded values, so "a%20b%2Bc" gives "a b+c". "/resume" on
  // the auth host is accepted whatever the query or pending intent, but on the pair host it is a
  // shape error.
  for (const Case& c : cases) {
    CallbackValidator validator;
    validator.pending = c.pending;
    const auto result = validator.validate(c.address);
    EXPECT_EQ(describe(result), c.expected) << c.address;
    // Only an accepted "/finish" address uses the intent up.
    const bool finished =
        std::holds_alternative<Outcome>(result) && std::get<Outcome>(result).kind == Outcome::Case::authorized;
    // A rejection or resumeRequested leaves pending as it was.
    EXPECT_EQ(validator.pending, finished ? std::nullopt : c.pending) << c.address;
  }
}

TEST(CallbackValidator, CodeIsHandedOutOnce) {
  CallbackValidator validator;
  validator.pending = kPairing;
  const char* wrong = "com.brivanta.mac://desktop-pair/finish?code=c&state=nope";
  const char* right = "com.brivanta.mac://desktop-pair/finish?code=c&state=s1";
  // A wrong state rejects but keeps pending, so the right address still succeeds next.
  EXPECT_EQ(describe(validator.validate(wrong)), "stateMismatch");
  EXPECT_EQ(describe(validator.validate(right)), "authorized(c)");
  // The authorized result cleared pending, so the same address now finds nothing waiting.
  EXPECT_EQ(describe(validator.validate(right)), "nothingPending");
}

// A flow replaced by a later one of the same purpose is told apart from a
// forged state; it authorizes nothing and leaves the pending flow waiting.
TEST(CallbackValidator, AReplacedFlowsCallbackIsSupersededNotAMismatch) {
  CallbackValidator validator;
  validator.pending = Intent{Purpose::pairing, "s3"};
  // superseded holds earlier intents; a state counts as superseded only when its intent's purpose
  // fits the callback's host.
  validator.superseded = {Intent{Purpose::pairing, "s1"}, Intent{Purpose::webSession, "s2"}};
  const std::pair<const char*, const char*> cases[] = {
      {"com.brivanta.mac://desktop-pair/finish?code=c&state=s1", "superseded"},
      // Another purpose's earlier flow is no page of this one.
      {"com.brivanta.mac://desktop-pair/finish?code=c&state=s2", "stateMismatch"},
      {"com.brivanta.mac://desktop-pair/finish?code=c&state=s4", "stateMismatch"},
      {"com.brivanta.mac://desktop-auth/finish?code=c&state=s1", "purposeMismatch"},
      {"com.brivanta.mac://desktop-pair/finish?code=c&state=s1&x=1", "badQuery"},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(describe(validator.validate(address)), expected) << address;
    EXPECT_EQ(validator.pending, (Intent{Purpose::pairing, "s3"})) << address;
  }
  // The pending intent survives every rejection above and still authorizes its own state.
  EXPECT_EQ(describe(validator.validate("com.brivanta.mac://desktop-pair/finish?code=c&state=s3")), "authorized(c)");
}

TEST(CallbackValidator, ConstantTimeEqual) {
  // Equality needs the same length and the same bytes, so a string that only begins or ends the
  // other is unequal, and two empty strings are equal.
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"", "", true},   {"a", "a", true},      {"a", "aa", false},         {"aa", "a", false},
      {"", "a", false}, {"abc", "abd", false}, {"abcdef", "abcdef", true}, {"\x01", "\x00\x01", false},
  };
  for (const auto& [a, b, equal] : cases) EXPECT_EQ(CallbackValidator::constantTimeEqual(a, b), equal) << a << "|" << b;
}
