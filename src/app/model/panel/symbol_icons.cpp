#include "app/model/panel/symbol_icons.h"

#include <utility>

namespace bv {

namespace {

// The one table from symbol names to icons of the desktop's theme.
constexpr std::pair<std::string_view, std::string_view> kSymbolIcons[] = {
    {"circle.grid.2x2", "view-app-grid-symbolic"},
    {"circle.grid.2x2.fill", "view-app-grid-symbolic"},
    {"sparkle", "starred-symbolic"},
    {"sparkles", "starred-symbolic"},
    {"camera.viewfinder", "camera-photo-symbolic"},
    {"cursorarrow.click.2", "input-mouse-symbolic"},
    {"list.bullet.rectangle", "view-list-symbolic"},
    {"app.window", "focus-windows-symbolic"},
};

}  // namespace

std::string iconNameForSymbol(std::string_view symbol) {
  for (const auto& [name, icon] : kSymbolIcons) {
    if (name == symbol) return std::string(icon);
  }
  return "com.brivanta.mac";
}

}  // namespace bv
