#include "app/model/app/deep_link.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/model/app/path_segment.h"

namespace bv {
namespace {

TEST(DeepLinkTest, RoutesEveryRecognisedFormAndNothingElse) {
  struct Case {
    std::string url;
    std::optional<DeepLinkRoute> expected;
  };
  const Case cases[] = {
      {"com.brivanta.mac://run/r-1", DeepLinkRoute::run("r-1")},
      {"com.brivanta.mac:///run/r-1", DeepLinkRoute::run("r-1")},
      {"COM.Brivanta.MAC://RUN/r-1", DeepLinkRoute::run("r-1")},
      {"com.brivanta.mac://run/", std::nullopt},
      {"com.brivanta.mac://run", std::nullopt},
      {"com.brivanta.mac://run/r-1/more", std::nullopt},
      {"com.brivanta.mac://w/acme", DeepLinkRoute::path("/w/acme")},
      {"com.brivanta.mac://W/acme", DeepLinkRoute::path("/w/acme")},
      {"com.brivanta.mac://w/Acme", DeepLinkRoute::path("/w/Acme")},
      {"com.brivanta.mac://w/ac%20me", DeepLinkRoute::path("/w/ac me")},
      {"com.brivanta.mac://w/acme/agent/runs/r-9", DeepLinkRoute::path("/w/acme/agent/runs/r-9")},
      {"com.brivanta.mac:///w/acme/agent/runs/r-9", DeepLinkRoute::path("/w/acme/agent/runs/r-9")},
      {"com.brivanta.mac://w/acme/agent/Runs/r-9", std::nullopt},
      {"com.brivanta.mac://w/acme/agent/runs", std::nullopt},
      {"com.brivanta.mac://w/acme/tasks", std::nullopt},
      {"com.brivanta.mac://capture", DeepLinkRoute::capture()},
      {"com.brivanta.mac://capture?from=menu", DeepLinkRoute::capture()},
      {"com.brivanta.mac://capture/now", std::nullopt},
      {"com.brivanta.mac://settings", DeepLinkRoute::settings()},
      {"com.brivanta.mac://settings?", std::nullopt},
      {"com.brivanta.mac://settings?section=power", std::nullopt},
      {"com.brivanta.mac://run:8080/r-1", std::nullopt},
      {"com.brivanta.mac://me@run/r-1", std::nullopt},
      {"com.brivanta.mac://run/r-1#top", std::nullopt},
      {"com.brivanta.mac:", std::nullopt},
      {"https://brivanta.example/run/r-1", std::nullopt},
      // The browser callbacks of sign-in and pairing are no deep links.
      {"com.brivanta.mac://desktop-auth/finish?code=c&state=s", std::nullopt},
      {"com.brivanta.mac://desktop-pair/finish?code=c&state=s", std::nullopt},
      {"com.brivanta.mac://desktop-auth/resume", std::nullopt},
      // A slug or run id is one safe segment, or there is no route.
      {"com.brivanta.mac://run/..", std::nullopt},
      {"com.brivanta.mac://run/.", std::nullopt},
      {"com.brivanta.mac://run/%2E%2E", std::nullopt},
      {"com.brivanta.mac://run/a%2Fb", std::nullopt},
      {"com.brivanta.mac://run/a%5Cb", std::nullopt},
      {"com.brivanta.mac://run/a%00b", std::nullopt},
      {"com.brivanta.mac://w/..%2F..%2Fadmin", std::nullopt},
      {"com.brivanta.mac://w/acme/agent/runs/..", std::nullopt},
      {"com.brivanta.mac://w/%0Aacme", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DeepLink::route(c.url), c.expected) << c.url;
}

TEST(DeepLinkTest, SafeSegments) {
  EXPECT_TRUE(isSafePathSegment("acme"));
  EXPECT_TRUE(isSafePathSegment("run 1?x#y%"));  // encoded where it is used
  EXPECT_TRUE(isSafePathSegment("..."));
  for (const char* unsafe : {"", ".", "..", "a/b", "a\\b", "a\x7f", "a\tb"}) {
    EXPECT_FALSE(isSafePathSegment(unsafe)) << unsafe;
  }
}

}  // namespace
}  // namespace bv
