/*
 * Puts a look's style sheet on the default screen. It keeps one CSS provider per look key, so
 * switching back to a look reuses its provider. It also sets the toolkit's dark-variant flag to
 * match the look.
 */
#include "ui/gtk_theme_styler.h"

#include "core/concurrency/main_thread.h"
#include "core/log/log.h"
#include "theme/theme_css.h"

namespace bv {

namespace {

// Above the shell's own sheet, so the look's colours win over its defaults.
constexpr guint kPriority = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1;

}  // namespace

GtkThemeStyler::~GtkThemeStyler() {
  auto screen = Gdk::Screen::get_default();
  // With no screen or no installed sheet, there is nothing to remove.
  if (!screen || installedKey_.empty()) return;
  Gtk::StyleContext::remove_provider_for_screen(screen, sheets_[installedKey_].provider);
}

void GtkThemeStyler::applyLook(const ThemeLook& look) {
  assertOnMainThread();
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  const std::string key = look.key();
  Sheet& sheet = sheets_[key];
  if (!sheet.provider) sheet.provider = Gtk::CssProvider::create();
  // The page's own colours may differ from the last look of the same key.
  const std::string css = themeStyleSheet(look);
  // The sheet reloads only when the generated text changed. A failed load keeps the old css and
  // returns before installing, so the last installed sheet stays.
  if (css != sheet.css) {
    try {
      sheet.provider->load_from_data(css);
      sheet.css = css;
    } catch (const Glib::Error& error) {
      log::warning(log::domain::settings, "the theme " + key + " cannot be styled (" + error.what().raw() +
                                              "); the windows keep their last look");
      return;
    }
  }
  // Only one provider is on the screen at a time: the previous key's provider is removed before
  // this one is added.
  if (installedKey_ != key) {
    if (!installedKey_.empty()) {
      Gtk::StyleContext::remove_provider_for_screen(screen, sheets_[installedKey_].provider);
    }
    Gtk::StyleContext::add_provider_for_screen(screen, sheet.provider, kPriority);
    installedKey_ = key;
  }
  if (auto settings = Gtk::Settings::get_default()) {
    // Compared first, so an unchanged look leaves the setting alone.
    if (settings->property_gtk_application_prefer_dark_theme().get_value() != look.dark) {
      settings->property_gtk_application_prefer_dark_theme() = look.dark;
    }
  }
}

}  // namespace bv
