/*
 * Builds one CSS provider from the embedded style sheet on first use and attaches it to the screen
 * of each window passed in, at application priority, so its classes reach every widget on that
 * screen.
 */
#include "evidence/views/evidence_style.h"

namespace bv {

namespace {

constexpr const char* kCSS = R"(
.bv-notice { color: #c0392b; }
.bv-secondary { opacity: 0.7; }
.bv-caption { font-size: 0.85em; }
.bv-chip { border-radius: 999px; padding: 1px 6px; background-color: alpha(currentColor, 0.1); font-size: 0.8em; }
.bv-editor { border-radius: 8px; border: 1px solid alpha(currentColor, 0.2); padding: 8px; }
.bv-drop-target { border: 2px solid @theme_selected_bg_color; }
)";

}  // namespace

void applyEvidenceStyle(Gtk::Window& window) {
  // A function-local static, so the sheet is parsed once and every later call reuses the same
  // provider.
  static const Glib::RefPtr<Gtk::CssProvider> provider = [] {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(kCSS);
    return css;
  }();
  window.get_style_context()->add_provider_for_screen(window.get_screen(), provider,
                                                      GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace bv
