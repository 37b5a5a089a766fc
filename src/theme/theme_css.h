#pragma once

#include <string>

#include "theme/theme_look.h"

namespace bv {

// The style sheet of one look, for every window of the app. It defines the
// brand's named colours (@bv_tint, @bv_on_accent, @bv_rust, @bv_ivory,
// @bv_sage, @bv_night), the toolkit's background colours when the look has a
// palette, the state colours, and the brand classes: .bv-brand-button
// (primary, add .bv-busy while busy), .bv-quiet-button (secondary),
// .bv-step-title, .bv-step-detail and .bv-icon-cell.
std::string themeStyleSheet(const ThemeLook& look);

// The named state colours of notices (@bv_error_color, @bv_warning_color,
// @bv_success_color) in a light or a dark look; the component sheet takes the
// light ones as its defaults.
std::string stateColorDefinitions(bool dark);

}  // namespace bv
