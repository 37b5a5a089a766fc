/*
 * Keeps the theme appearance and the mode choice in Defaults and resolves them, together with the
 * desktop's preference, into one ThemeLook published through an observable. A styling, when set,
 * draws that look. Each public mutator asserts the main thread; changes then go through refresh,
 * which publishes only a look that differs. At construction the desktop preference counts as light
 * until setDesktopPrefersDark is called.
 */
#include "theme/theme_appearance_store.h"

#include "core/concurrency/main_thread.h"
#include "core/json/enum_table.h"

namespace bv {

namespace {

std::optional<ThemeAppearance> storedAppearance(const Defaults& defaults) {
  // A missing key gives none; stored text that does not decode is logged by decodeThemeAppearance
  // and gives none, but it is left in place.
  const auto data = defaults.data(ThemeAppearanceStore::kAppearanceKey);
  if (!data) return std::nullopt;
  return decodeThemeAppearance(*data);
}

std::optional<ThemeModePreference> storedMode(const Defaults& defaults) {
  const auto text = defaults.string(ThemeAppearanceStore::kModePreferenceKey);
  if (!text) return std::nullopt;
  // An unknown stored mode text counts as absent, so the effective mode falls back to the
  // appearance.
  return fromRawValue(*text, kThemeModePreferenceRawValues);
}

}  // namespace

ThemeAppearanceStore::ThemeAppearanceStore(Defaults& defaults, MainQueue& queue)
    : defaults_(defaults),
      appearance_(storedAppearance(defaults)),
      modePreference_(storedMode(defaults)),
      look_(queue, resolveThemeLook(appearance_, effectiveModePreference(), false)) {}

void ThemeAppearanceStore::save(const ThemeAppearance& appearance) {
  assertOnMainThread();
  // Rebuilt through make so that the stored colours are normalised even when the caller filled the
  // struct directly.
  auto rebuilt = ThemeAppearance::make(appearance.palette, appearance.dark, appearance.tiger, appearance.stage,
                                       appearance.window, appearance.accent, appearance.mode);
  if (!rebuilt) return;
  appearance_ = *rebuilt;
  defaults_.setData(kAppearanceKey, encodeThemeAppearance(*rebuilt));
  // A mode carried by the appearance replaces the user's stored mode; an appearance without one
  // leaves it alone.
  if (rebuilt->mode) storeModePreference(*rebuilt->mode);
  // The shell draws a new appearance itself, on the window it names.
  refresh(false);
}

void ThemeAppearanceStore::saveModePreference(ThemeModePreference mode) {
  assertOnMainThread();
  storeModePreference(mode);
  // Unlike save, a mode change is drawn at once when a styling is set.
  refresh(true);
}

void ThemeAppearanceStore::storeModePreference(ThemeModePreference mode) {
  modePreference_ = mode;
  defaults_.setString(kModePreferenceKey, rawValue(mode, kThemeModePreferenceRawValues));
}

ThemeModePreference ThemeAppearanceStore::effectiveModePreference() const {
  if (modePreference_) return *modePreference_;
  // With no mode stored and a stored appearance whose dark is true, the result is dark.
  if (appearance_) return appearance_->dark ? ThemeModePreference::dark : ThemeModePreference::light;
  return ThemeModePreference::system;
}

void ThemeAppearanceStore::setStyling(ThemeWindowStyling* styling) {
  assertOnMainThread();
  styling_ = styling;
  if (styling_) styling_->applyLook(look());
}

void ThemeAppearanceStore::setDesktopPrefersDark(bool dark) {
  assertOnMainThread();
  // An unchanged preference returns early, with no publishing or drawing.
  if (desktopPrefersDark_ == dark) return;
  desktopPrefersDark_ = dark;
  refresh(true);
}

void ThemeAppearanceStore::applyAppearance() {
  assertOnMainThread();
  if (styling_) styling_->applyLook(look());
}

bool ThemeAppearanceStore::saveShellAppearance(const json::Object& body) {
  assertOnMainThread();
  const auto appearance = ThemeAppearance::parseShellMessage(body);
  if (!appearance) return false;
  save(*appearance);
  return true;
}

ThemePaletteID ThemeAppearanceStore::currentPalette() const {
  return appearance_ ? appearance_->palette : ThemePaletteID::defaultPalette;
}

void ThemeAppearanceStore::refresh(bool draw) {
  const ThemeLook next = resolveThemeLook(appearance_, effectiveModePreference(), desktopPrefersDark_);
  // An equal look is neither published nor drawn, so observers see only real changes.
  if (next == look_.get()) return;
  look_.set(next);
  if (draw && styling_) styling_->applyLook(next);
}

}  // namespace bv
