#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/value.h"
#include "theme/theme_palettes.h"

namespace bv {

// The user's choice of light, dark or the desktop's own.
enum class ThemeModePreference { light, dark, system };
inline constexpr std::pair<std::string_view, ThemeModePreference> kThemeModePreferenceRawValues[] = {
    {"light", ThemeModePreference::light},
    {"dark", ThemeModePreference::dark},
    {"system", ThemeModePreference::system},
};

// The theme the web workspace shows, as its "appearance" message reports it.
// Values made by `make` (and every value the store keeps) hold their three
// colours normalised: "#" and six lower-case hexadecimal digits.
struct ThemeAppearance {
  ThemePaletteID palette = ThemePaletteID::defaultPalette;
  // The page shows its dark variant.
  bool dark = false;
  // A flag of the page's look; it only changes the tint rule.
  bool tiger = false;
  std::string stage;
  std::string window;
  std::string accent;
  std::optional<ThemeModePreference> mode;

  bool operator==(const ThemeAppearance&) const = default;

  // The value with its colours normalised, or none when one of them does not
  // normalise.
  static std::optional<ThemeAppearance> make(ThemePaletteID palette, bool dark, bool tiger, std::string_view stage,
                                             std::string_view window, std::string_view accent,
                                             std::optional<ThemeModePreference> mode);

  // The page's "appearance" message body (its "type" member included), or
  // none when any member is missing, of the wrong kind or out of range.
  // Booleans must be JSON booleans; a "mode" that is present must name a
  // preference (null refuses the message); other members are ignored.
  static std::optional<ThemeAppearance> parseShellMessage(const json::Object& body);

  // The accent tint of native surfaces: the accent, or (without tiger) the
  // palette's light accent, whichever first reaches 4.5:1 against white;
  // none for graphite without tiger or when neither does.
  std::optional<std::string> tintHex() const;
};

// The stored form: palette, dark, tiger, stage, window, accent and, when
// present, mode.
std::string encodeThemeAppearance(const ThemeAppearance& appearance);
// The stored form back; none when it does not decode or its colours do not
// normalise.
std::optional<ThemeAppearance> decodeThemeAppearance(std::string_view text);

}  // namespace bv
