/*
 * Builds one style sheet of capture classes, with two brand colours spliced into its text. It
 * installs the sheet on a widget's screen at application priority, so its rules win over the
 * theme's.
 */
#include "bridge/views/capture_style.h"

#include <string>

#include "settings/brand/brand.h"

namespace bv {
namespace {

std::string css() {
  return R"(
.bv-capture-notice { color: #d0302f; }
.bv-capture-secondary { opacity: 0.7; }
.bv-capture-caption { font-size: 0.85em; }
.bv-capture-headline { font-weight: bold; font-size: 1.1em; }
.bv-capture-step-title { font-weight: 600; font-size: 13px; }
.bv-capture-mono { font-family: monospace; font-size: 12px; }
.bv-capture-badge { border-radius: 999px; padding: 2px 6px; background-color: alpha(currentColor, 0.12);
            font-family: monospace; font-size: 0.75em; opacity: 0.8; }
.bv-capture-card { border-radius: 18px; padding: 18px; border: 1px solid alpha(currentColor, 0.08);
           background-color: alpha(@theme_bg_color, 0.6); }
.bv-capture-ok { color: )" +
         Brand::sage.css() + R"(; }
.bv-capture-error { color: )" +
         Brand::rust.css() + R"(; }
)";
}

}  // namespace

void applyCaptureStyle(Gtk::Widget& widget) {
  // The provider is created and parsed once, on the first call; later calls reuse it for whatever
  // screen their widget is on.
  static const Glib::RefPtr<Gtk::CssProvider> provider = [] {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css());
    return provider;
  }();
  Gtk::StyleContext::add_provider_for_screen(widget.get_screen(), provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace bv
