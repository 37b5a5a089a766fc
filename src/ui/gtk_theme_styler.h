#pragma once

#include <gtkmm.h>

#include <map>
#include <string>

#include "theme/theme_window_styling.h"

namespace bv {

// Draws a look on every window of the app: one style sheet per palette and
// variant on the default screen (the one of the current look installed),
// and the toolkit's dark variant when the look is dark. Main thread.
class GtkThemeStyler final : public ThemeWindowStyling {
 public:
  GtkThemeStyler() = default;
  ~GtkThemeStyler() override;
  GtkThemeStyler(const GtkThemeStyler&) = delete;
  GtkThemeStyler& operator=(const GtkThemeStyler&) = delete;

  void applyLook(const ThemeLook& look) override;

  // The key of the installed sheet ("glacier-dark"); empty before the first look.
  const std::string& installedKey() const { return installedKey_; }

 private:
  struct Sheet {
    Glib::RefPtr<Gtk::CssProvider> provider;
    std::string css;
  };
  std::map<std::string, Sheet> sheets_;
  std::string installedKey_;
};

}  // namespace bv
