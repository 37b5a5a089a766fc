/*
 * Installs one style sheet for the onboarding screens on the default screen, and offers helpers
 * that make widgets carrying its classes. The helpers add classes whether or not the sheet loaded,
 * so the classes take effect only after installOnboardingStyle has succeeded once. Labels and
 * symbols come back toolkit-managed, so the container they are packed into owns them.
 */
#include "settings/views/onboarding_style.h"

#include "app/model/panel/symbol_icons.h"
#include "core/log/log.h"

namespace bv {

namespace {

// The 9999px radius turns the notice into a capsule at any height; a dot title that also has
// bv-ob-current is drawn in the full foreground colour and at weight 600.
constexpr const char* kSheet = R"(
.bv-ob-wordmark { font-size: 12px; font-weight: 600; letter-spacing: 3px; color: @bv_tint; }
.bv-ob-hero { font-size: 40px; font-weight: bold; letter-spacing: -0.6px; }
.bv-ob-title-30 { font-size: 30px; font-weight: bold; }
.bv-ob-title-28 { font-size: 28px; font-weight: bold; }
.bv-ob-text-15 { font-size: 15px; }
.bv-ob-text-14 { font-size: 14px; }
.bv-ob-text-13 { font-size: 13px; }
.bv-ob-text-13-5 { font-size: 13.5px; }
.bv-ob-text-12 { font-size: 12px; }
.bv-ob-text-11 { font-size: 11px; }
.bv-ob-strong { font-weight: 600; }
.bv-ob-secondary { color: alpha(@theme_fg_color, 0.62); }
.bv-ob-tertiary { color: alpha(@theme_fg_color, 0.42); }
.bv-ob-tint { color: @bv_tint; }
.bv-ob-rust { color: @bv_rust; }
.bv-ob-sage { color: @bv_sage; }
.bv-ob-notice { font-size: 13px; color: @bv_rust; background-color: alpha(@bv_tint, 0.12);
  border-radius: 9999px; padding: 8px 14px; }
.bv-ob-card { background-color: alpha(@theme_base_color, 0.55); border-radius: 18px; padding: 20px; }
.bv-ob-scope { background-color: alpha(@theme_base_color, 0.55); border-radius: 16px; padding: 18px; }
.bv-ob-rows { background-color: alpha(@theme_base_color, 0.6); border-radius: 18px; padding: 20px;
  border: 1px solid alpha(@theme_fg_color, 0.08); }
.bv-ob-busy { font-size: 13px; color: alpha(@theme_fg_color, 0.62); }
.bv-ob-dot-title { font-size: 10px; color: alpha(@theme_fg_color, 0.62); }
.bv-ob-dot-title.bv-ob-current { font-weight: 600; color: @theme_fg_color; }
scrolledwindow.bv-ob-scroll, scrolledwindow.bv-ob-scroll viewport { background: none; border: none; }
)";

}  // namespace

void installOnboardingStyle() {
  // Only one install per process: a missing default screen or a sheet that fails to parse returns
  // with the flag still false, so a later call tries again.
  static bool installed = false;
  auto screen = Gdk::Screen::get_default();
  if (installed || !screen) return;
  auto provider = Gtk::CssProvider::create();
  try {
    // On a parse error the provider is never added, so no rule of the sheet applies and the
    // screens keep the toolkit's style.
    provider->load_from_data(kSheet);
  } catch (const Glib::Error& error) {
    log::warning(log::domain::settings, "the onboarding style sheet did not load: " + std::string(error.what()) +
                                            "; the screens draw in the toolkit's style");
    return;
  }
  // Application priority puts these rules above the theme's own but below user-level style.
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  installed = true;
}

void addOnboardingClasses(Gtk::Widget& widget, std::initializer_list<const char*> classes) {
  auto context = widget.get_style_context();
  // Classes are added in the order given; naming a class the widget already has adds nothing new.
  for (const char* name : classes) context->add_class(name);
}

Gtk::Label* onboardingLabel(std::string_view text, std::initializer_list<const char*> classes) {
  // Markup is off, so text such as "<b>" shows literally instead of being parsed.
  auto* label = Gtk::manage(new Gtk::Label(std::string(text)));
  label->set_use_markup(false);
  addOnboardingClasses(*label, classes);
  return label;
}

SymbolImage* onboardingSymbol(std::string_view symbol, int pixels, std::initializer_list<const char*> classes) {
  auto* image = Gtk::manage(new SymbolImage(iconNameForSymbol(symbol), pixels));
  addOnboardingClasses(*image, classes);
  return image;
}

}  // namespace bv
