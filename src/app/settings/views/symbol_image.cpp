#include "app/settings/views/symbol_image.h"

#include <utility>

#include "core/log/log.h"

namespace bv {

SymbolImage::SymbolImage(std::string iconName, int pixels) : iconName_(std::move(iconName)), pixels_(pixels) {
  set_pixel_size(pixels_);
  property_scale_factor().signal_changed().connect([this] { render(); });
  render();
}

// Colours and the theme are known again: the palette, the variant, the
// widget's state or the icon theme may have changed.
void SymbolImage::on_style_updated() {
  Gtk::Image::on_style_updated();
  render();
}

void SymbolImage::render() {
  const auto theme = Gtk::IconTheme::get_for_screen(get_screen());
  const int scale = get_scale_factor();
  const auto flags = Gtk::ICON_LOOKUP_FORCE_SIZE | Gtk::ICON_LOOKUP_USE_BUILTIN;
  auto info = theme->lookup_icon(iconName_, pixels_, scale, flags | Gtk::ICON_LOOKUP_NO_SVG);
  if (!info) info = theme->lookup_icon(iconName_, pixels_, scale, flags);
  Glib::RefPtr<Gdk::Pixbuf> image;
  if (info) {
    try {
      bool symbolic = false;
      image = info.load_symbolic(get_style_context(), symbolic);
    } catch (const Glib::Error& error) {
      if (!failureLogged_) {
        log::warning(log::domain::settings, "the icon " + iconName_ + " could not be read (" + error.what().raw() +
                                                "); the toolkit's image for a missing icon shows instead");
      }
      failureLogged_ = true;
    }
  }
  if (!image) {
    // The toolkit's own image for an icon it cannot show.
    set_from_icon_name(iconName_, Gtk::ICON_SIZE_BUTTON);
    return;
  }
  set(Cairo::RefPtr<Cairo::Surface>(
      new Cairo::Surface(gdk_cairo_surface_create_from_pixbuf(image->gobj(), scale, nullptr), true)));
}

}  // namespace bv
