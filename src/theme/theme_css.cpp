/*
 * Builds the GTK CSS text of one ThemeLook as a single string, for a style provider to load.
 * themeStyleSheet writes a comment naming the look's key, then the brand and state colour
 * definitions, then the toolkit's background colours only when the look has a palette, then fixed
 * rules for the brand, quiet, step and icon-cell classes. The per-state button rules come from
 * buttonState and quietState, which turn the values of brandButtonLook and quietButtonFillOpacity
 * into declarations. Numbers go through shortestDecimal, so the output does not depend on the
 * locale.
 */
#include "theme/theme_css.h"

#include "core/text/number_text.h"
#include "theme/brand_looks.h"

namespace bv {

namespace {

// CSS numbers never follow the locale.
std::string number(double value) { return text::shortestDecimal(value); }

std::string shadow(const BrandButtonLook& look) {
  // Builds a box-shadow value with no horizontal offset: the look's vertical offset, then its blur
  // radius, both in px, then the shadow colour.
  return "0 " + number(look.shadowOffsetY) + "px " + number(look.shadowRadius) + "px " + look.shadow.css();
}

std::string buttonState(const std::string& selector, const BrandButtonLook& look, const Brand::Ember& ember) {
  // The base fill is a diagonal gradient between the two ember colours of the look.
  std::string fill = "linear-gradient(to bottom right, " + ember.from.css() + ", " + ember.to.css() + ")";
  // Brightness has no CSS of its own here: a thin white veil over the fill.
  if (look.brightness > 0) {
    const std::string veil = BrandColor{1, 1, 1, look.brightness}.css();
    fill = "linear-gradient(" + veil + ", " + veil + "), " + fill;
  }
  // The border is white at the look's border opacity, so the button's edge shows over any fill.
  return selector + " { background-image: " + fill +
         "; border-color: " + BrandColor{1, 1, 1, look.borderOpacity}.css() + "; box-shadow: " + shadow(look) + "; }\n";
}

std::string quietState(const std::string& selector, bool hovered, bool pressed) {
  // The fill is the theme's foreground colour at the opacity quietButtonFillOpacity gives for the
  // state. The text is full foreground only when hovered and 60% foreground otherwise.
  return selector + " { background-color: alpha(@theme_fg_color, " + number(quietButtonFillOpacity(hovered, pressed)) +
         "); color: " + (hovered ? "@theme_fg_color" : "alpha(@theme_fg_color, 0.6)") + "; }\n";
}

}  // namespace

// Only the error red changes with dark; the warning and success colours are the same in both
// looks.
std::string stateColorDefinitions(bool dark) {
  // An error red that reads on a dark stage.
  return std::string("@define-color bv_error_color ") + (dark ? "#f97066" : "#d92d20") +
         ";\n"
         "@define-color bv_warning_color #ff9500;\n"
         "@define-color bv_success_color #34c759;\n";
}

std::string themeStyleSheet(const ThemeLook& look) {
  const Brand::Ember ember = Brand::ember(look);
  // The key in the leading CSS comment identifies the look, for example "glacier-dark", or
  // "plain-light" without a palette.
  std::string css = "/* " + look.key() + " */\n";
  css += "@define-color bv_tint " + Brand::tint(look).css() + ";\n";
  css += "@define-color bv_on_accent " + Brand::onAccent(look).css() + ";\n";
  css += "@define-color bv_rust " + Brand::rust.css() + ";\n";
  css += "@define-color bv_ivory " + Brand::ivory.css() + ";\n";
  css += "@define-color bv_sage " + Brand::sage.css() + ";\n";
  css += "@define-color bv_night " + Brand::night.css() + ";\n";
  css += stateColorDefinitions(look.dark);
  // Without a palette the toolkit's own background and selection colours stay as the desktop theme
  // sets them.
  if (look.palette) {
    css += "@define-color theme_bg_color " + look.stage + ";\n";
    css += "@define-color theme_base_color " + look.window + ";\n";
    // The selection colour is only overridden when the appearance has a tint.
    if (look.tint) css += "@define-color theme_selected_bg_color " + *look.tint + ";\n";
    css += "window.background { background-color: " + look.stage + "; }\n";
  }

  css +=
      ".bv-brand-button { border-radius: 9999px; border: 1px solid; padding: 0 26px; min-width: 280px;"
      " min-height: 46px; font-size: 15px; font-weight: 600; color: @bv_on_accent; text-shadow: none;"
      " -gtk-icon-shadow: none; background-color: transparent; outline-color: alpha(@bv_on_accent, 0.5);"
      " transition: all 100ms ease-out; }\n"
      ".bv-brand-button label, .bv-brand-button .bv-spinner { color: @bv_on_accent; }\n"
      ".bv-brand-button.bv-busy { opacity: 0.88; }\n";
  // Each brand state passes the same first flag (false) and varies the second and third flags in
  // step with the :hover and :active pseudo-classes.
  css += buttonState(".bv-brand-button", brandButtonLook(look, false, false, false), ember);
  // A button that does nothing must look so.
  css += ".bv-brand-button:disabled { opacity: 0.45; }\n";
  css += buttonState(".bv-brand-button:hover", brandButtonLook(look, false, true, false), ember);
  css += buttonState(".bv-brand-button:active", brandButtonLook(look, false, false, true), ember);
  // :hover:active is more specific than :hover or :active alone, so it wins whenever the button is
  // both hovered and pressed.
  css += buttonState(".bv-brand-button:hover:active", brandButtonLook(look, false, true, true), ember);

  css +=
      ".bv-quiet-button { border-radius: 9999px; border: none; box-shadow: none; background-image: none;"
      " padding: 6px 12px; min-height: 0; font-size: 13px; font-weight: 500; text-shadow: none; }\n"
      ".bv-quiet-button label { color: inherit; }\n";
  css += quietState(".bv-quiet-button", false, false);
  css += quietState(".bv-quiet-button:hover", true, false);
  // The pressed quiet state also counts as hovered, so its text stays at full foreground colour.
  css += quietState(".bv-quiet-button:active", true, true);

  css +=
      ".bv-step-title { font-size: 13px; }\n"
      ".bv-step-title.bv-active { font-weight: 600; }\n"
      ".bv-step-title.bv-pending, .bv-step-detail { color: alpha(@theme_fg_color, 0.6); }\n"
      ".bv-step-detail { font-size: 11px; }\n"
      ".bv-icon-cell, .bv-icon-cell:hover, .bv-icon-cell:checked, .bv-icon-cell:active { background-image: none;"
      " background-color: transparent; border-color: transparent; box-shadow: none; }\n";
  // The returned sheet is self-contained for a single look; a new look needs a new call.
  return css;
}

}  // namespace bv
