#include "app/model/app/shell_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/model/web/navigation_policy.h"
#include "core/crypto/uuid.h"
#include "core/settings/defaults.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

TEST(ShellConfigTest, NormalizesOriginsAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    bool allowInsecureHTTP;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {" \thttps://Brivanta.Example.COM/ \t", false, "https://brivanta.example.com"},
      {"HTTPS://brivanta.example", false, "https://brivanta.example"},
      {"https://brivanta.example:8443", false, "https://brivanta.example:8443"},
      {"https://brivanta.example:0443/", false, "https://brivanta.example:443"},
      {"https://brivanta.example:", false, "https://brivanta.example"},
      {"https://%42rivanta.example", false, "https://brivanta.example"},
      {"https://brivanta.example/app", false, std::nullopt},
      {"https://brivanta.example//", false, std::nullopt},
      {"https://brivanta.example?", false, std::nullopt},
      {"https://brivanta.example?tab=1", false, std::nullopt},
      {"https://brivanta.example#top", false, std::nullopt},
      {"https://user@brivanta.example", false, std::nullopt},
      {"https://user:secret@brivanta.example", false, std::nullopt},
      {"https://brivanta.example:99999", false, std::nullopt},
      {"https://good.example%2F.evil.example", false, std::nullopt},
      {"https://brivanta.example\n", false, std::nullopt},  // line breaks are not trimmed
      {"https://", false, std::nullopt},
      {"ftp://brivanta.example", false, std::nullopt},
      {"brivanta.example", false, std::nullopt},
      {"", false, std::nullopt},
      {"http://brivanta.example", false, std::nullopt},
      {"http://brivanta.example", true, "http://brivanta.example"},
      {"http://LOCALHOST:3000", false, "http://localhost:3000"},
      {"http://127.0.0.1:3000/", false, "http://127.0.0.1:3000"},
      {"http://[::1]:3000", false, "http://[::1]:3000"},
      {"http://127.0.0.2:3000", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellConfig::normalizedOrigin(c.text, c.allowInsecureHTTP), c.expected)
        << "\"" << c.text << "\" insecure allowed: " << c.allowInsecureHTTP;
  }
}

TEST(ShellConfigTest, OverrideThenBundledOriginThenDefault) {
  struct Case {
    std::optional<std::string> bundled;
    std::optional<std::string> override;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "http://127.0.0.1:3000"},
      {std::nullopt, " https://Override.example/ ", "https://override.example"},
      {"https://bundle.example", "https://override.example", "https://override.example"},
      {"https://bundle.example", "https://override.example/path", "https://bundle.example"},
      {"https://bundle.example", "https://override.example?x", "https://bundle.example"},
      // Plain http is only an override for loopback hosts; the app's own origin may use it anywhere.
      {"http://bundle.example", "http://override.example", "http://bundle.example"},
      {std::nullopt, "http://override.example", "http://127.0.0.1:3000"},
      {std::nullopt, "http://localhost:3000", "http://localhost:3000"},
      {"not an origin", "neither", "http://127.0.0.1:3000"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> bundled = c.bundled;
    std::optional<std::string_view> override = c.override;
    EXPECT_EQ(ShellConfig::resolve(bundled, override), c.expected)
        << c.bundled.value_or("-") << " / " << c.override.value_or("-");
  }
}

TEST(ShellConfigTest, LoadReadsTheUserDefaultOverTheBuiltInOrigin) {
  test::TempDir dir;
  Defaults defaults(dir.path() / "defaults.json");
  EXPECT_EQ(ShellConfig::load(defaults, "").serverOrigin, "http://127.0.0.1:3000");
  EXPECT_EQ(ShellConfig::load(defaults, "https://bundle.example").serverOrigin, "https://bundle.example");

  defaults.setBool("BvServerOrigin", true);  // not a string: no override
  EXPECT_EQ(ShellConfig::load(defaults, "https://bundle.example").serverOrigin, "https://bundle.example");

  defaults.setString("BvServerOrigin", "https://Override.example:8443/");
  EXPECT_EQ(ShellConfig::load(defaults, "https://bundle.example").serverOrigin, "https://override.example:8443");
  EXPECT_EQ(ShellConfig::load(defaults).serverOrigin, "https://override.example:8443");
}

TEST(ShellConfigTest, BrowserAddressesCarryTheirQueryItemsInOrder) {
  const ShellConfig config{"https://brivanta.example"};
  EXPECT_EQ(config.signInURL("st-1", "ch_2"),
            "https://brivanta.example/desktop/sign-in?state=st-1&code_challenge=ch_2&code_challenge_method=S256");
  // A slug cannot add items of its own to the pairing address.
  EXPECT_EQ(config.pairURL("st-1", "ch_2", "jkt~3", "acme&workspace=evil #1"),
            "https://brivanta.example/desktop/pair?state=st-1&code_challenge=ch_2&jkt=jkt~3"
            "&workspace=acme%26workspace%3Devil%20%231");
}

TEST(ShellConfigTest, ConstantsAreUsable) {
  EXPECT_TRUE(isUUID(ShellConfig::websiteDataStoreIdentifier));
  EXPECT_TRUE(NavigationPolicy::fromOrigin(ShellConfig::defaultOrigin).has_value());
  EXPECT_EQ(ShellConfig::normalizedOrigin(ShellConfig::defaultOrigin, false), std::string(ShellConfig::defaultOrigin));
}

}  // namespace
}  // namespace bv
