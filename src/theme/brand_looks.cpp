/*
 * Pure functions that turn a look and a widget's state into drawing numbers; nothing is kept, so
 * callers compute them again on each draw.
 */
#include "theme/brand_looks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bv {

BrandButtonLook brandButtonLook(const ThemeLook& look, bool busy, bool hovered, bool pressed) {
  BrandButtonLook out;
  out.borderOpacity = hovered ? 0.32 : 0.18;
  // Brightened only while hovered and not pressed; pressing shrinks the shadow and scales the
  // button to 0.98 instead.
  out.brightness = hovered && !pressed ? 0.05 : 0;
  out.shadow = Brand::tint(look).opacity(hovered ? 0.48 : 0.35);
  out.shadowRadius = pressed ? 6 : 14;
  out.shadowOffsetY = pressed ? 2 : 6;
  out.scale = pressed ? 0.98 : 1;
  out.opacity = busy ? 0.88 : 1;
  return out;
}

double quietButtonFillOpacity(bool hovered, bool pressed) {
  if (pressed) return 0.12;
  return hovered ? 0.06 : 0.0001;
}

BrandBackdropLayers brandBackdropLayers(const ThemeLook& look, double width, double height) {
  // Glow radii follow the longer side: an 800 by 600 area gives the tint glow an end radius of 496
  // and the rust glow 464.
  const double m = std::max(width, height);
  const bool dark = look.dark;
  return {
      dark ? Brand::night : Brand::ivory,
      {Brand::tint(look).opacity(dark ? 0.34 : 0.22), 0.22, 0.2, 0.62 * m},
      {Brand::rust.opacity(dark ? 0.32 : 0.16), 0.78, 0.8, 0.58 * m},
  };
}

AppIconMarkLook appIconMarkLook(const ThemeLook& look, double pulse) {
  // At a pulse of 1 the glow's opacity is 0.55, its radius 28 and the scale 1.03; values outside 0
  // to 1 are clamped.
  const double p = std::clamp(pulse, 0.0, 1.0);
  return {Brand::tint(look).opacity(0.25 + 0.30 * p), 16 + 12 * p, 1 + 0.03 * p};
}

double appIconMarkPulse(double seconds) {
  constexpr double kBreath = 1.6;
  // Negative times count as 0. At 2.4 s the phase is 1.5, so t is 0.5 and the pulse is (1 -
  // cos(π/2)) / 2 = 0.5; at 1.6 s it peaks at 1.
  const double phase = std::fmod(std::max(seconds, 0.0), 2 * kBreath) / kBreath;  // 0..2
  const double t = phase <= 1 ? phase : 2 - phase;
  return (1 - std::cos(t * std::numbers::pi)) / 2;
}

std::string_view stepRowStateName(StepRowState state) {
  static constexpr std::string_view kNames[] = {"pending", "active", "done", "failed"};
  // The enum value is the index, so these names must stay in the enum's order.
  return kNames[static_cast<int>(state)];
}

std::string stepRowAccessibleLabel(std::string_view title, StepRowState state) {
  return std::string(title) + ", " + std::string(stepRowStateName(state));
}

}  // namespace bv
