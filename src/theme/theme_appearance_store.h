#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/settings/defaults.h"
#include "theme/theme_appearance.h"
#include "theme/theme_look.h"
#include "theme/theme_window_styling.h"

namespace bv {

// The one theme store of the app: the last appearance the web workspace
// reported and the user's mode choice, kept in the settings, and the look
// they give the app's windows. Themed surfaces read `look()` (or observe
// `lookChanges()`) and take its tint, falling back to a colour of their own.
// Main thread.
class ThemeAppearanceStore {
 public:
  static constexpr const char* kAppearanceKey = "BvThemeAppearance.v1";
  static constexpr const char* kModePreferenceKey = "BvThemeModePreference.v1";

  // Reads what is stored; anything that does not decode counts as absent and
  // stays where it is.
  ThemeAppearanceStore(Defaults& defaults, MainQueue& queue);

  std::optional<ThemeAppearance> appearance() const { return appearance_; }
  std::optional<ThemeModePreference> modePreference() const { return modePreference_; }

  // Keeps a valid appearance (colours normalised again) and, when it carries
  // a mode, that mode; an invalid one changes nothing.
  void save(const ThemeAppearance& appearance);
  void saveModePreference(ThemeModePreference mode);
  // The chosen mode; else the stored appearance's variant; else "system".
  ThemeModePreference effectiveModePreference() const;

  // The accent tint of native surfaces for an appearance (see
  // ThemeAppearance::tintHex).
  static std::optional<std::string> tintHex(const ThemeAppearance& appearance) { return appearance.tintHex(); }

  // The look of the app's windows now, and its changes (the current look is
  // delivered first, then each new one, on the main queue).
  ThemeLook look() const { return look_.get(); }
  Observable<ThemeLook>& lookChanges() { return look_; }

  // What draws the look; it is drawn at once. Without one nothing is drawn.
  void setStyling(ThemeWindowStyling* styling);
  // The desktop's own light or dark choice, which "system" follows.
  void setDesktopPrefersDark(bool dark);

  // The web workspace pushed a theme that was saved.
  bool hasAppearance() const { return appearance_.has_value(); }
  // Draws the look on every window of the app (they all share one).
  void applyAppearance();
  // Keeps the theme of the page's "appearance" message body; false when it
  // holds no valid theme, and nothing is stored then.
  bool saveShellAppearance(const json::Object& body);
  // The stored appearance's palette; the default palette without one.
  ThemePaletteID currentPalette() const;

 private:
  void storeModePreference(ThemeModePreference mode);
  // Publishes the look and, when it changed and a styling is set, draws it.
  void refresh(bool draw);

  Defaults& defaults_;
  std::optional<ThemeAppearance> appearance_;
  std::optional<ThemeModePreference> modePreference_;
  bool desktopPrefersDark_ = false;
  ThemeWindowStyling* styling_ = nullptr;
  Observable<ThemeLook> look_;
};

}  // namespace bv
