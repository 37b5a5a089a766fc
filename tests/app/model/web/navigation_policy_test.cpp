/*
 * Checks NavigationPolicy, which is built from an origin. The tests cover which origins it
 * accepts, how it writes its origin back, and how it compares a URL's origin. They also cover
 * which of its own pages count as sign-in pages, and what it decides for a navigation in the main
 * frame or a sub-frame.
 */
#include "app/model/web/navigation_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace bv {
namespace {

using Decision = NavigationPolicy::Decision;

// Dereferences without checking, so use it only with origins that the first test shows are
// accepted.
NavigationPolicy policyFor(const std::string& origin) { return *NavigationPolicy::fromOrigin(origin); }

TEST(NavigationPolicyTest, BuildsFromAnOriginWithTheSchemesPort) {
  struct Case {
    std::string origin;
    std::optional<NavigationPolicy> expected;
  };
  // Scheme and host are lowercased, and a missing port takes the scheme's default (https 443, http
  // 80). Only http and https with a host are accepted.
  const Case cases[] = {
      {"https://Brivanta.Example", NavigationPolicy{"https", "brivanta.example", 443}},
      {"HTTP://localhost", NavigationPolicy{"http", "localhost", 80}},
      {"https://brivanta.example:8443", NavigationPolicy{"https", "brivanta.example", 8443}},
      {"ftp://brivanta.example", std::nullopt},
      {"https://", std::nullopt},
      {"mailto:someone@brivanta.example", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NavigationPolicy::fromOrigin(c.origin), c.expected) << c.origin;
}

// As a page's self.origin writes it, which the page channel compares.
TEST(NavigationPolicyTest, SerializesItsOriginAsAPageWritesIt) {
  // The port is written only when it differs from the scheme's default, and a trailing slash is
  // dropped. So https on port 80 keeps ":80".
  const std::pair<std::string, std::string> cases[] = {
      {"https://Brivanta.Example", "https://brivanta.example"},
      {"https://brivanta.example:443/", "https://brivanta.example"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost:80", "http://localhost"},
      {"https://brivanta.example:80", "https://brivanta.example:80"},
  };
  for (const auto& [origin, serialized] : cases) EXPECT_EQ(policyFor(origin).serializedOrigin(), serialized) << origin;
}

TEST(NavigationPolicyTest, SameOriginComparesSchemeHostAndEffectivePort) {
  struct Case {
    std::string origin;
    std::string url;
    bool same;
  };
  // Letter case does not matter, and an explicit default port equals none. A relative URL or
  // about:blank never matches.
  const Case cases[] = {
      {"https://brivanta.example", "https://brivanta.example/w/acme", true},
      {"https://brivanta.example", "HTTPS://BRIVANTA.Example/w/acme", true},
      {"https://brivanta.example", "https://brivanta.example:443/", true},
      {"https://brivanta.example", "http://brivanta.example/", false},
      {"https://brivanta.example", "https://brivanta.example:8443/", false},
      {"https://brivanta.example", "https://other.example/", false},
      {"https://brivanta.example", "/w/acme", false},
      {"https://brivanta.example", "about:blank", false},
      {"https://brivanta.example:8443", "https://brivanta.example/w/acme", false},
      {"https://brivanta.example:8443", "https://brivanta.example:8443/w/acme", true},
      {"http://localhost:3000", "http://localhost:3000/app", true},
      {"http://localhost:3000", "http://localhost/app", false},
  };
  for (const auto& c : cases) EXPECT_EQ(policyFor(c.origin).isSameOrigin(c.url), c.same) << c.origin << " " << c.url;
}

TEST(NavigationPolicyTest, SignInPagesOfTheOriginNeedTheBrowser) {
  const auto policy = policyFor("https://brivanta.example");
  struct Case {
    std::string url;
    bool required;
  };
  // The path is percent-decoded before matching, so log%69n counts as login. Login, signup and
  // /api/auth/ paths need the browser, except the desktop web-session endpoint. /api/authority,
  // /loginx, a login below another path and another origin do not.
  const Case cases[] = {
      {"https://brivanta.example/login", true},
      {"https://brivanta.example/signup", true},
      {"https://brivanta.example/log%69n", true},
      {"https://brivanta.example/login?next=/w/acme", true},
      {"https://brivanta.example/api/auth/session", true},
      {"https://brivanta.example/api/auth/desktop/web-session", false},
      {"https://brivanta.example/api/authority", false},
      {"https://brivanta.example/loginx", false},
      {"https://brivanta.example/w/acme/login", false},
      {"https://other.example/login", false},
  };
  for (const auto& c : cases) EXPECT_EQ(policy.requiresBrowserAuth(c.url), c.required) << c.url;
}

TEST(NavigationPolicyTest, DecidesByOriginFrameAndSignInPages) {
  const auto policy = policyFor("https://brivanta.example");
  struct Case {
    std::string url;
    Decision mainFrame;
    Decision subFrame;
  };
  // about:blank is allowed, and other non-web schemes and relative URLs are cancelled. Same-origin
  // pages are allowed unless they are sign-in pages. Another origin, including the same host over
  // a different scheme, opens in the browser from the main frame and is cancelled in a sub-frame.
  const Case cases[] = {
      {"about:blank", Decision::allow, Decision::allow},
      {"mailto:someone@brivanta.example", Decision::cancel, Decision::cancel},
      {"file:///etc/passwd", Decision::cancel, Decision::cancel},
      {"javascript:alert(1)", Decision::cancel, Decision::cancel},
      {"w/acme", Decision::cancel, Decision::cancel},
      {"https://brivanta.example/w/acme", Decision::allow, Decision::allow},
      {"https://brivanta.example/api/auth/desktop/web-session", Decision::allow, Decision::allow},
      {"https://brivanta.example/login", Decision::cancel, Decision::cancel},
      {"https://brivanta.example/api/auth/callback", Decision::cancel, Decision::cancel},
      {"https://docs.example/guide", Decision::openInBrowser, Decision::cancel},
      {"HTTP://brivanta.example/w/acme", Decision::openInBrowser, Decision::cancel},
  };
  // Each URL is decided twice: as the main frame (true) and as a sub-frame (false).
  for (const auto& c : cases) {
    EXPECT_EQ(policy.decide(c.url, true), c.mainFrame) << c.url << " (main frame)";
    EXPECT_EQ(policy.decide(c.url, false), c.subFrame) << c.url << " (sub-frame)";
  }
}

}  // namespace
}  // namespace bv
