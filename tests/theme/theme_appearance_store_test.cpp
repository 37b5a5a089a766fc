/*
 * Drives ThemeAppearanceStore over a Defaults file in a temporary folder and a main queue the test
 * drains by hand. The tests cover storing and rereading a choice, taking appearance messages from
 * the shell, refusing bad stored or forged values, working out the effective mode and the tint,
 * and pushing looks to a styling target and to subscribers. RecordingStyling keeps every look it
 * is given, so tests can count draws and read the latest. Subscribers hear nothing until the queue
 * is drained.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/json/parse.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"
#include "theme/theme_appearance_store.h"
#include "theme/theme_palettes.h"

namespace bv {
namespace {

class RecordingStyling final : public ThemeWindowStyling {
 public:
  // Appends rather than replaces, so looks.size() counts how many times the store drew.
  void applyLook(const ThemeLook& look) override { looks.push_back(look); }
  std::vector<ThemeLook> looks;
};

ThemeAppearance appearance(ThemePaletteID palette, bool dark, bool tiger, const char* accent,
                           std::optional<ThemeModePreference> mode = std::nullopt) {
  const auto colors = ThemePalettes::colors(palette, dark);
  // make's result is dereferenced, so every call here must describe a valid appearance. Using the
  // palette's own stage and window colours keeps it valid.
  return *ThemeAppearance::make(palette, dark, tiger, colors.stage, colors.window, accent, mode);
}

class ThemeStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "defaults.json"; }
  // Must stay declared before defaults, whose initialiser calls file() and so reads dir.
  // Destruction runs in reverse, so defaults is gone before the folder is removed.
  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{file()};
};

TEST_F(ThemeStoreTest, TheStoredChoiceSurvivesARestart) {
  {
    ThemeAppearanceStore store(defaults, queue);
    EXPECT_FALSE(store.hasAppearance());
    EXPECT_EQ(store.effectiveModePreference(), ThemeModePreference::system);
    EXPECT_EQ(store.currentPalette(), ThemePaletteID::defaultPalette);
    // The appearance carries mode dark, and the restarted store reports it as the mode preference.
    store.save(appearance(ThemePaletteID::grove, true, false, "#85b096", ThemeModePreference::dark));
  }
  Defaults reread(file());
  ThemeAppearanceStore store(reread, queue);
  ASSERT_TRUE(store.appearance());
  EXPECT_EQ(store.appearance()->palette, ThemePaletteID::grove);
  EXPECT_EQ(store.currentPalette(), ThemePaletteID::grove);
  EXPECT_EQ(store.modePreference(), ThemeModePreference::dark);
  EXPECT_EQ(store.look().key(), "grove-dark");
}

TEST_F(ThemeStoreTest, AMessageWithoutModeKeepsTheStoredPreference) {
  ThemeAppearanceStore store(defaults, queue);
  store.saveModePreference(ThemeModePreference::light);
  auto body = json::parse(R"({"type":"appearance","palette":"orchid","dark":true,"tiger":false,)"
                          R"("stage":"#0f0c12","window":"#1a161e","accent":"#bc94c6"})")
                  .asObject();
  // Every member is valid, so the message is accepted. The point under test is that a missing mode
  // leaves the light preference in place.
  EXPECT_TRUE(store.saveShellAppearance(body));
  EXPECT_EQ(store.modePreference(), ThemeModePreference::light);
  EXPECT_EQ(defaults.string(ThemeAppearanceStore::kModePreferenceKey), "light");
  EXPECT_EQ(store.currentPalette(), ThemePaletteID::orchid);

  body["mode"] = json::Value("auto");
  body["palette"] = json::Value("glacier");
  // "auto" is not a known mode, so the whole message is refused and glacier is not taken either.
  EXPECT_FALSE(store.saveShellAppearance(body));
  EXPECT_EQ(store.currentPalette(), ThemePaletteID::orchid) << "a refused message changes nothing";
}

TEST_F(ThemeStoreTest, BadStoredValuesStartEmptyAndStayStored) {
  const std::string badStage =
      R"({"palette":"default","dark":true,"tiger":false,"stage":"#11f0d","window":"#1b1714","accent":"#e99775"})";
  defaults.setData(ThemeAppearanceStore::kAppearanceKey, badStage);
  defaults.setString(ThemeAppearanceStore::kModePreferenceKey, "auto");
  ThemeAppearanceStore store(defaults, queue);
  EXPECT_FALSE(store.appearance());
  EXPECT_FALSE(store.modePreference());
  EXPECT_EQ(defaults.data(ThemeAppearanceStore::kAppearanceKey), badStage);
  EXPECT_EQ(defaults.string(ThemeAppearanceStore::kModePreferenceKey), "auto");

  // A value built around the constructor is refused whole.
  ThemeAppearance forged = appearance(ThemePaletteID::glacier, false, false, "#285b9a");
  // Assigning a member directly skips make's checks. save checks again, and neither the store's
  // value nor the stored text changes.
  forged.stage = "red";
  store.save(forged);
  EXPECT_FALSE(store.appearance());
  EXPECT_EQ(defaults.data(ThemeAppearanceStore::kAppearanceKey), badStage);
}

TEST_F(ThemeStoreTest, EffectiveModeComesFromTheChoiceThenTheAppearance) {
  ThemeAppearanceStore store(defaults, queue);
  EXPECT_EQ(store.effectiveModePreference(), ThemeModePreference::system);
  // This appearance has no mode and nothing has chosen one, so its dark flag decides the effective
  // mode.
  store.save(appearance(ThemePaletteID::defaultPalette, true, false, "#e99775"));
  EXPECT_EQ(store.effectiveModePreference(), ThemeModePreference::dark);
  store.save(appearance(ThemePaletteID::defaultPalette, false, false, "#994024"));
  EXPECT_EQ(store.effectiveModePreference(), ThemeModePreference::light);
  // A stored preference wins over the appearance's dark flag.
  store.saveModePreference(ThemeModePreference::system);
  EXPECT_EQ(store.effectiveModePreference(), ThemeModePreference::system);
}

TEST(ThemeTint, FollowsTheContrastRule) {
  // In these rows, with tiger on, the accent itself is the tint only if it reaches 4.5:1 against
  // white, and otherwise there is none. With tiger off, the tint is the palette's light accent
  // whatever accent is given, and graphite has none.
  const struct {
    ThemePaletteID palette;
    bool dark;
    bool tiger;
    const char* accent;
    std::optional<std::string> tint;
  } cases[] = {
      // The page's dark accent is too light (about 2.30:1): the light accent (about 6.74:1).
      {ThemePaletteID::defaultPalette, true, false, "#e99775", "#994024"},
      {ThemePaletteID::defaultPalette, true, true, "#e99775", std::nullopt},
      {ThemePaletteID::defaultPalette, false, false, "#994024", "#994024"},
      {ThemePaletteID::glacier, true, false, "#7ba7e0", "#285b9a"},
      {ThemePaletteID::grove, false, true, "#295c40", "#295c40"},
      {ThemePaletteID::graphite, false, false, "#181b1e", std::nullopt},
      {ThemePaletteID::graphite, true, true, "#181b1e", "#181b1e"},
      {ThemePaletteID::graphite, true, true, "#edeef0", std::nullopt},
      // Exactly the limit: #767676 is about 4.54:1, #777777 about 4.48:1.
      {ThemePaletteID::orchid, false, true, "#767676", "#767676"},
      {ThemePaletteID::orchid, false, true, "#777777", std::nullopt},
      {ThemePaletteID::orchid, false, false, "#ffffff", "#6e4178"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ThemeAppearanceStore::tintHex(appearance(c.palette, c.dark, c.tiger, c.accent)), c.tint)
        << c.accent << " tiger " << c.tiger;
  }
  // Every light accent of the table passes on its own.
  for (ThemePaletteID palette : ThemePalettes::kAll) {
    const auto accent = ThemePalettes::colors(palette, false).accent;
    // Tiger on makes each light accent face the contrast rule on its own, with no fallback.
    EXPECT_EQ(ThemeAppearanceStore::tintHex(appearance(palette, false, true, accent.c_str())), accent) << accent;
  }
}

TEST_F(ThemeStoreTest, TheLookFollowsModeDesktopAndAppearance) {
  ThemeAppearanceStore store(defaults, queue);
  RecordingStyling styling;
  store.setStyling(&styling);
  // setStyling draws the current look at once. With nothing stored, that look is plain-light.
  ASSERT_EQ(styling.looks.size(), 1u);
  EXPECT_EQ(styling.looks.back().key(), "plain-light");

  // "system" follows the desktop, drawn at once.
  store.setDesktopPrefersDark(true);
  EXPECT_EQ(styling.looks.back().key(), "plain-dark");

  // A new appearance waits for the shell's apply, then draws its own colours.
  store.save(appearance(ThemePaletteID::glacier, true, false, "#7ba7e0", ThemeModePreference::system));
  // save alone does not draw: the count stays at two until applyAppearance runs.
  EXPECT_EQ(styling.looks.size(), 2u);
  store.applyAppearance();
  const ThemeLook look = styling.looks.back();
  EXPECT_EQ(look.key(), "glacier-dark");
  EXPECT_EQ(look.stage, "#080e13");
  // The tint is #285b9a rather than the accent #7ba7e0, following the contrast rule above.
  EXPECT_EQ(look.tint, "#285b9a");

  // Choosing light draws the palette's light variant before the page answers.
  store.saveModePreference(ThemeModePreference::light);
  EXPECT_EQ(styling.looks.back().key(), "glacier-light");
  // The light stage and window come from glacier's light palette colours, not from the dark
  // appearance just saved.
  EXPECT_EQ(styling.looks.back().stage, "#e3ebf0");
  EXPECT_EQ(styling.looks.back().window, "#f8fcfe");

  // Observers get the current look, then each change.
  std::vector<std::string> seen;
  auto subscription = store.lookChanges().subscribe([&](const ThemeLook& l) { seen.push_back(l.key()); });
  // Delivery goes through the queue, so the current look arrives only on this drain.
  queue.drain();
  store.saveModePreference(ThemeModePreference::dark);
  // The dark change is seen only after this second drain.
  queue.drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"glacier-light", "glacier-dark"}));
}

}  // namespace
}  // namespace bv
