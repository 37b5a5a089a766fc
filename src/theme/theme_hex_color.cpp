/*
 * Parses "#rrggbb" colour texts and measures colours by WCAG 2 relative luminance and contrast
 * ratio. normalized validates the text and lower-cases it, and rgb builds on normalized to read
 * the three channels. relativeLuminance linearises each sRGB channel and weights it. contrastRatio
 * and contrastAgainstWhite compare those luminances.
 */
#include "theme/theme_hex_color.h"

#include <algorithm>
#include <cmath>

namespace bv::ThemeHexColor {

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks any character that is not a hexadecimal digit; callers treat a negative value as a
  // rejection.
  return -1;
}

double linear(int channel) {
  const double c = channel / 255.0;
  // This is the sRGB transfer curve: channel 0 gives 0, channel 255 gives 1, and values at or
  // below 0.04045 take the linear segment.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<std::string> normalized(std::string_view text) {
  // Only exactly seven characters starting with '#' pass, so "#fff", "#FFFFFF " and "fff000a" are
  // all rejected.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::string out = "#";
  for (char c : text.substr(1)) {
    if (digitValue(c) < 0) return std::nullopt;
    out += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::optional<std::array<int, 3>> rgb(std::string_view text) {
  const auto hex = normalized(text);
  if (!hex) return std::nullopt;
  std::array<int, 3> out{};
  // Each channel is read from a pair of digits; for example "#1a0000" gives red 1*16+10 = 26,
  // green 0 and blue 0.
  for (std::size_t i = 0; i < 3; ++i) out[i] = digitValue((*hex)[1 + 2 * i]) * 16 + digitValue((*hex)[2 + 2 * i]);
  return out;
}

double relativeLuminance(const std::array<int, 3>& rgb) {
  return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

double contrastRatio(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  // The lighter colour always goes on top, so the order of the arguments does not matter; white
  // against black gives (1+0.05)/(0+0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// White's luminance is 1, so the numerator is 1.05. The result matches contrastRatio with white,
// because no colour's luminance exceeds 1.
double contrastAgainstWhite(const std::array<int, 3>& rgb) { return 1.05 / (relativeLuminance(rgb) + 0.05); }

}  // namespace bv::ThemeHexColor
