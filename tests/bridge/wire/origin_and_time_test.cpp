#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "bridge/wire/validation.h"
#include "core/time/iso8601.h"

namespace bv {
namespace {

TEST(BridgeOriginTest, AllowsHttpsAnywhereAndHttpOnlyOnLocalhost) {
  struct Case {
    std::string origin;
    bool allowed;
  };
  const Case cases[] = {
      {"https://dashboard.example.com", true},
      {"https://dashboard.example.com:8443", true},
      {"https://dashboard.example.com/", true},
      {"HTTPS://Dashboard.Example.COM", true},
      {"https://[::1]:8443", true},
      {"http://localhost", true},
      {"http://LocalHost:3000", true},
      {"http://localhost:3000/", true},
      {"http://127.0.0.1:3000", false},
      {"http://example.com", false},
      {"http://localhost.example.com", false},
      {"https://dashboard.example.com/revenue", false},
      {"https://dashboard.example.com?", false},
      {"https://dashboard.example.com#", false},
      {"https://dashboard.example.com?tab=1", false},
      {"https://user@dashboard.example.com", false},
      {"https://user:secret@dashboard.example.com", false},
      {"https://:secret@dashboard.example.com", false},
      {"https://", false},
      {"https://:443", false},
      {"https://example.com:https", false},
      {"ftp://example.com", false},
      {"chrome-extension://abcdefghijklmnopabcdefghijklmnop", false},
      {"dashboard.example.com", false},
      {"//dashboard.example.com", false},
      {"https://dash board.example.com", false},
      {"https://b\u00fccher.example", false},
      {"https://%zz.example.com", false},
      {"https://" + std::string(188, 'a') + ".com", true},  // 200 characters
      {"https://" + std::string(189, 'a') + ".com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(BridgeValidation::isAllowedOrigin(c.origin), c.allowed) << c.origin;
}

TEST(BridgeTimestampTest, NeedsAWholeTimeWithAZone) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2024-05-01T09:31:00Z", true},
      {"2024-05-01T09:31:00.123Z", true},
      {"2024-05-01T09:31:00.123456789+01:00", true},
      {"2024-05-01T09:31:00+01:00", true},
      {"2024-05-01T09:31:00-05:30", true},
      {"2024-05-01 09:31:00Z", false},
      {"2024-05-01T09:31Z", false},
      {"2024-05-01T09:31:00+0100", false},
      {"2024-05-01T09:31:00", false},
      {"2024-05-01T09:31:00.Z", false},
      {"2024-02-30T09:31:00Z", false},
      {"2024-05-01T24:00:00Z", false},
      {"2024-05-01T09:31:00Z\n", false},
      {"\u0662\u0660\u0662\u0664-05-01T09:31:00Z", false},  // digits of another script
      {"2024-05-01T09:31:00.\u0661Z", false},
      {"2024-05-01T09:31:00+\uff10\uff11:00", false},  // fullwidth digits
      {"2024-05-01T09:31:00.1+01:00\r", false},
  };
  for (const auto& c : cases) EXPECT_EQ(BridgeValidation::isISO8601(c.text), c.valid) << c.text;
}

TEST(BridgeTimestampTest, FormattedTimesAreAcceptedAgain) {
  const auto now = std::chrono::system_clock::now();
  const std::string text = ISO8601Timestamp::string(now);
  EXPECT_TRUE(text.ends_with('Z'));
  EXPECT_TRUE(BridgeValidation::isISO8601(text)) << text;
}

TEST(BridgeValidationTest, MatchesAnchorsAtTheTrueEnds) {
  EXPECT_TRUE(BridgeValidation::matches("stripe", "^[a-z]+$"));
  EXPECT_FALSE(BridgeValidation::matches("stripe\n", "^[a-z]+$"));
  EXPECT_FALSE(BridgeValidation::matches("\nstripe", "^[a-z]+$"));
}

}  // namespace
}  // namespace bv
