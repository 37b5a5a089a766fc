/*
 * Checks how ThemeAppearance reads a shell message and how it is encoded to and decoded from
 * stored text. The message tests start from one valid message and change a single member per case,
 * so each refusal points at that member. The storage tests round-trip values with and without a
 * mode, then count one settings log message per refused text.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "core/json/parse.h"
#include "support/log_capture.h"
#include "theme/theme_appearance.h"

namespace bv {
namespace {

json::Object body(std::string_view text) { return json::parse(text).asObject(); }

// Stage and accent carry uppercase hex digits, so the first test can see them lowered.
constexpr const char* kValid = R"({"type":"appearance","palette":"glacier","dark":true,"tiger":false,)"
                               R"("stage":"#080E13","window":"#12191f","accent":"#7BA7E0","mode":"system"})";

TEST(ThemeAppearanceMessage, AcceptsAValidMessageAndNormalisesItsColours) {
  const auto parsed = ThemeAppearance::parseShellMessage(body(kValid));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (ThemeAppearance{ThemePaletteID::glacier, true, false, "#080e13", "#12191f", "#7ba7e0",
                                      ThemeModePreference::system}));
}

TEST(ThemeAppearanceMessage, RefusesEveryIllFormedMember) {
  // Each case replaces one member of the valid message (null removes it).
  const struct {
    const char* member;
    const char* value;
    bool accepted;
  } cases[] = {
      {"type", R"("appearanceX")", false},
      {"type", "null", false},
      {"type", "1", false},
      {"palette", R"("sunset")", false},
      {"palette", R"("Default")", false},
      {"palette", "null", false},
      {"dark", "1", false},
      {"dark", R"("true")", false},
      {"dark", "0", false},
      {"dark", "null", false},
      {"dark", "false", true},
      {"tiger", "1", false},
      {"tiger", "true", true},
      {"tiger", "null", false},
      {"stage", R"("#12345")", false},
      {"stage", R"(" #080e13")", false},
      {"stage", "8392211", false},
      {"window", R"("12191f")", false},
      {"accent", R"("#7ba7e0\u0000")", false},
      {"accent", "null", false},
      {"mode", R"("auto")", false},
      {"mode", R"("System")", false},
      {"mode", "true", false},
      {"mode", R"("light")", true},
      {"extra", R"({"deep":[1,2,3]})", true},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy of the valid message, so no edit carries into the next
    // case.
    json::Object message = body(kValid);
    // For mode, a literal null is inserted instead of erasing the member. A missing mode is
    // allowed, but a present null is not.
    if (std::string_view(c.value) == "null" && std::string_view(c.member) != "mode") {
      message.erase(std::string(c.member));
    } else {
      message.insert_or_assign(std::string(c.member), json::parse(c.value));
    }
    EXPECT_EQ(ThemeAppearance::parseShellMessage(message).has_value(), c.accepted) << c.member << "=" << c.value;
  }
  // Huge and NUL-carrying texts are refused without a fuss.
  for (const auto& [member, value] : {std::pair<std::string, std::string>{"accent", "#" + std::string(1 << 20, 'a')},
                                      {"palette", std::string("default\0", 8)},
                                      {"type", std::string("appearance\0", 11)}}) {
    json::Object message = body(kValid);
    message.insert_or_assign(member, json::Value(value));
    EXPECT_FALSE(ThemeAppearance::parseShellMessage(message)) << member;
  }
  // A present null mode refuses the whole message; a missing one is no mode.
  json::Object nullMode = body(kValid);
  nullMode["mode"] = json::Value(nullptr);
  EXPECT_FALSE(ThemeAppearance::parseShellMessage(nullMode));
  json::Object noMode = body(kValid);
  noMode.erase("mode");
  ASSERT_TRUE(ThemeAppearance::parseShellMessage(noMode));
  EXPECT_EQ(ThemeAppearance::parseShellMessage(noMode)->mode, std::nullopt);
}

TEST(ThemeAppearanceStorage, RoundTripsAndRefusesWhatDoesNotDecode) {
  test::CapturedLog captured;
  const auto withMode = *ThemeAppearance::make(ThemePaletteID::orchid, false, true, "#EBE8F0", "#fcfafe", "#6e4178",
                                               ThemeModePreference::dark);
  EXPECT_EQ(decodeThemeAppearance(encodeThemeAppearance(withMode)), withMode);
  auto withoutMode = withMode;
  withoutMode.mode.reset();
  const std::string text = encodeThemeAppearance(withoutMode);
  // Without a mode, the text has no "mode" key at all, and decoding gives back an empty mode.
  EXPECT_EQ(text.find("mode"), std::string::npos) << text;
  EXPECT_EQ(decodeThemeAppearance(text), withoutMode);

  const char* refused[] = {
      R"({"palette":"default","dark":true,"tiger":false,"stage":"#11f0d","window":"#1b1714","accent":"#e99775"})",
      R"({"palette":"sunset","dark":true,"tiger":false,"stage":"#110f0d","window":"#1b1714","accent":"#e99775"})",
      R"({"palette":"default","dark":1,"tiger":false,"stage":"#110f0d","window":"#1b1714","accent":"#e99775"})",
      R"({"palette":"default","dark":true,"stage":"#110f0d","window":"#1b1714","accent":"#e99775"})",
      R"({"palette":"default","dark":true,"tiger":false,"stage":"#110f0d","window":"#1b1714","accent":"#e99775",)"
      R"("mode":"auto"})",
      R"([1,2,3])",
      "not json",
      "",
  };
  for (const char* stored : refused) EXPECT_FALSE(decodeThemeAppearance(stored)) << stored;
  // Each refusal is logged once; the round trips log nothing.
  EXPECT_EQ(captured.messages(log::domain::settings).size(), std::size(refused)) << captured.text();
}

}  // namespace
}  // namespace bv
