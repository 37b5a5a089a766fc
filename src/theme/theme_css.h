#pragma once

#include <string>

#include "theme/theme_look.h"

namespace bv {

// The style sheet of one look, for every window of the app. It defines the
// brand's named colours (@bv_tint, @bv_on_accent, @bv_rust, @bv_ivory,
// @bv_sage, @bv_night), the toolkit's background colours when the look has a
// palette, and the brand classes: .bv-brand-button (primary, add .bv-busy
// while busy), .bv-quiet-button (secondary), .bv-step-title, .bv-step-detail
// .bv-caption and .bv-icon-cell.
std::string themeStyleSheet(const ThemeLook& look);

}  // namespace bv
