#pragma once

#include <gtkmm.h>

#include <string>

namespace bv {

// A symbolic icon of the desktop's theme at a fixed pixel size, coloured by
// the widget's style as GtkImage colours one. It takes the theme's raster
// image of the nearest size when there is one: GtkImage would pick the
// scalable SVG for any size between the theme's folders (18 or 44 pixels),
// and reading one SVG keeps the SVG renderer (several megabytes) loaded for
// the rest of the process. Only a theme without a raster image of the icon
// leads to its SVG.
class SymbolImage : public Gtk::Image {
 public:
  SymbolImage(std::string iconName, int pixels);

 protected:
  void on_style_updated() override;

 private:
  void render();

  std::string iconName_;
  int pixels_;
  bool failureLogged_ = false;
};

}  // namespace bv
