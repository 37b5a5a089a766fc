#pragma once

#include <string>
#include <string_view>

#include "theme/brand.h"

namespace bv {

// The primary button's look in one state (BrandButton draws it).
struct BrandButtonLook {
  // The capsule's inner white border.
  double borderOpacity = 0;
  // Added to the fill's brightness.
  double brightness = 0;
  BrandColor shadow;
  double shadowRadius = 0;
  double shadowOffsetY = 0;
  double scale = 1;
  double opacity = 1;
  bool operator==(const BrandButtonLook&) const = default;
};
BrandButtonLook brandButtonLook(const ThemeLook& look, bool busy, bool hovered, bool pressed);

// The quiet (secondary) button's capsule fill: the text colour at this
// opacity (never quite 0, so the whole capsule takes the pointer).
double quietButtonFillOpacity(bool hovered, bool pressed);

// The soft backdrop behind the onboarding screens: a base fill and two
// radial glows, centred at unit points of the area, fading to clear.
struct BackdropGlow {
  BrandColor color;
  double centerX = 0;
  double centerY = 0;
  double endRadius = 0;
  bool operator==(const BackdropGlow&) const = default;
};
struct BrandBackdropLayers {
  BrandColor base;
  BackdropGlow tint;
  BackdropGlow rust;
  bool operator==(const BrandBackdropLayers&) const = default;
};
// For an area of `width` by `height`; light or dark follows the look.
BrandBackdropLayers brandBackdropLayers(const ThemeLook& look, double width, double height);

// The app icon mark's glow and scale; `pulse` runs from 0 (still) to 1 (the
// top of a breath).
struct AppIconMarkLook {
  BrandColor glow;
  double glowRadius = 0;
  double scale = 1;
  bool operator==(const AppIconMarkLook&) const = default;
};
AppIconMarkLook appIconMarkLook(const ThemeLook& look, double pulse);
// A breathing mark breathes unless the desktop asks for less motion.
inline bool appIconMarkBreathes(bool breathing, bool reduceMotion) { return breathing && !reduceMotion; }
// The breath at `seconds` after the mark was first shown: 1.6 s in, 1.6 s
// out, eased at both ends.
double appIconMarkPulse(double seconds);

// One row of a progress list (the setup wizard's steps).
enum class StepRowState { pending, active, done, failed };
std::string_view stepRowStateName(StepRowState state);
// "Title, state", as assistive technology reads the row.
std::string stepRowAccessibleLabel(std::string_view title, StepRowState state);

}  // namespace bv
