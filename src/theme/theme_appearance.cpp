/*
 * Validates, converts and stores the web workspace's theme. make normalises the three colours and
 * refuses the whole value if any one fails. parseShellMessage checks a message member by member
 * and then goes through make, as decoding does. tintHex picks an accent that is readable against
 * white, and encode/decode store the value as JSON text. Each path gives none rather than a partly
 * valid value.
 */
#include "theme/theme_appearance.h"

#include <vector>

#include "core/json/codec.h"
#include "core/log/log.h"
#include "theme/theme_hex_color.h"

namespace bv {

namespace {

// Compared with >=, so a ratio of exactly 4.5 passes.
constexpr double kMinimumContrast = 4.5;

const json::Value* member(const json::Object& body, std::string_view key) {
  const auto it = body.find(key);
  // The pointer points into body and is valid only while body lives unchanged.
  return it == body.end() ? nullptr : &it->second;
}

// A text member, or none when missing or not a text.
const std::string* text(const json::Object& body, std::string_view key) {
  const json::Value* value = member(body, key);
  return value && value->isString() ? &value->asString() : nullptr;
}

// Only a boolean from the page counts: numbers and texts do not.
std::optional<bool> strictBool(const json::Object& body, std::string_view key) {
  const json::Value* value = member(body, key);
  if (!value || !value->isBool()) return std::nullopt;
  return value->asBool();
}

}  // namespace

std::optional<ThemeAppearance> ThemeAppearance::make(ThemePaletteID palette, bool dark, bool tiger,
                                                     std::string_view stage, std::string_view window,
                                                     std::string_view accent, std::optional<ThemeModePreference> mode) {
  // The colours are checked in the order stage, window, accent; the first one that does not
  // normalise ends the call.
  auto normalStage = ThemeHexColor::normalized(stage);
  if (!normalStage) return std::nullopt;
  auto normalWindow = ThemeHexColor::normalized(window);
  if (!normalWindow) return std::nullopt;
  auto normalAccent = ThemeHexColor::normalized(accent);
  if (!normalAccent) return std::nullopt;
  return ThemeAppearance{
      palette, dark, tiger, std::move(*normalStage), std::move(*normalWindow), std::move(*normalAccent), mode};
}

std::optional<ThemeAppearance> ThemeAppearance::parseShellMessage(const json::Object& body) {
  const std::string* type = text(body, "type");
  // Any other type, or a message without a type, returns none so that other messages are simply
  // not appearances.
  if (!type || *type != "appearance") return std::nullopt;
  const std::string* paletteText = text(body, "palette");
  if (!paletteText) return std::nullopt;
  // A palette name missing from the table refuses the message.
  const auto palette = fromRawValue(*paletteText, kThemePaletteIDRawValues);
  if (!palette) return std::nullopt;
  const auto dark = strictBool(body, "dark");
  if (!dark) return std::nullopt;
  const auto tiger = strictBool(body, "tiger");
  if (!tiger) return std::nullopt;
  const std::string* stage = text(body, "stage");
  const std::string* window = text(body, "window");
  const std::string* accent = text(body, "accent");
  if (!stage || !window || !accent) return std::nullopt;
  // An absent mode is allowed and stays none; a present mode that is not a string (null included)
  // or names no preference refuses the whole message.
  std::optional<ThemeModePreference> mode;
  if (const json::Value* modeValue = member(body, "mode")) {
    if (!modeValue->isString()) return std::nullopt;
    mode = fromRawValue(modeValue->asString(), kThemeModePreferenceRawValues);
    if (!mode) return std::nullopt;
  }
  return make(*palette, *dark, *tiger, *stage, *window, *accent, mode);
}

std::optional<std::string> ThemeAppearance::tintHex() const {
  // Graphite without tiger never gets a tint, whatever its accent.
  if (palette == ThemePaletteID::graphite && !tiger) return std::nullopt;
  std::vector<std::string> candidates{accent};
  // Candidates are tried in order: the message's accent first, then, only without tiger, the
  // palette's light accent. If the accent fails but the palette's passes, the palette's is
  // returned.
  if (!tiger) candidates.push_back(ThemePalettes::colors(palette, false).accent);
  for (const std::string& candidate : candidates) {
    const auto rgb = ThemeHexColor::rgb(candidate);
    // A candidate that does not parse is skipped, not fatal.
    if (rgb && ThemeHexColor::contrastAgainstWhite(*rgb) >= kMinimumContrast) return candidate;
  }
  return std::nullopt;
}

std::string encodeThemeAppearance(const ThemeAppearance& appearance) {
  json::Object object{
      {"palette", json::Value(rawValue(appearance.palette, kThemePaletteIDRawValues))},
      {"dark", json::Value(appearance.dark)},
      {"tiger", json::Value(appearance.tiger)},
      {"stage", json::Value(appearance.stage)},
      {"window", json::Value(appearance.window)},
      {"accent", json::Value(appearance.accent)},
  };
  // mode is written only when set, so decoding finds it absent and leaves it none.
  if (appearance.mode) object.emplace("mode", json::Value(rawValue(*appearance.mode, kThemeModePreferenceRawValues)));
  return json::write(json::Value(std::move(object)));
}

std::optional<ThemeAppearance> decodeThemeAppearance(std::string_view text) {
  std::optional<ThemeAppearance> appearance;
  // This text stays when decoding succeeds but make refuses a colour; a json::DecodeError thrown
  // during decoding replaces it with the error's message.
  std::string failure = "a colour is not a hexadecimal colour";
  try {
    appearance = json::decodeText(text, [](const json::Node& node) {
      return ThemeAppearance::make(json::decodeEnum(node["palette"], kThemePaletteIDRawValues), node["dark"].boolean(),
                                   node["tiger"].boolean(), node["stage"].string(), node["window"].string(),
                                   node["accent"].string(), node.optional("mode", [](const json::Node& mode) {
                                     return json::decodeEnum(mode, kThemeModePreferenceRawValues);
                                   }));
    });
  } catch (const json::DecodeError& error) {
    failure = error.what();
  }
  // The failure is only logged; none lets the caller keep the default theme.
  if (!appearance) {
    log::warning(log::domain::settings,
                 "the stored theme cannot be read (" + failure + "); the default theme is used until one is saved");
  }
  return appearance;
}

}  // namespace bv
