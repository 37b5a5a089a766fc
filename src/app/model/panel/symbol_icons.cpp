/*
 * Maps the product's symbol names onto freedesktop theme icon names through one constant table
 * searched in order; several symbols share an icon, such as both grid symbols.
 */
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
    {"macbook.and.iphone", "phone-symbolic"},
    {"lock.shield", "security-high-symbolic"},
    {"icloud.and.arrow.up", "send-to-symbolic"},
    {"exclamationmark.circle.fill", "dialog-warning-symbolic"},
    {"laptopcomputer", "computer-symbolic"},
    {"laptopcomputer.and.arrow.down", "computer-symbolic"},
    {"rectangle.and.hand.point.up.left", "input-mouse-symbolic"},
    {"puzzlepiece.extension", "application-x-addon-symbolic"},
    {"checkmark.seal.fill", "emblem-ok-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"bubble.left.and.text.bubble.right", "user-available-symbolic"},
    {"menubar.rectangle", "open-menu-symbolic"},
};

}  // namespace

// A linear scan in which the first entry whose name equals the symbol exactly wins, so a name
// listed twice would only ever give its first icon. An unknown or empty symbol, or one that
// differs only in case, falls through to the fixed fallback name.
std::string iconNameForSymbol(std::string_view symbol) {
  for (const auto& [name, icon] : kSymbolIcons) {
    if (name == symbol) return std::string(icon);
  }
  return "com.brivanta.mac";
}

}  // namespace bv
