#include "app/model/panel/tray_appearance.h"

#include "app/model/panel/symbol_icons.h"

namespace bv {

TrayAppearance trayAppearance(const std::optional<std::string>& count, std::string_view symbol) {
  TrayAppearance out;
  out.title = count ? "Brivanta (" + *count + ")" : "Brivanta";
  out.iconName = iconNameForSymbol(symbol);
  out.toolTipTitle = "Brivanta";
  out.toolTipText = count.value_or("");
  out.label = count.value_or("");
  return out;
}

}  // namespace bv
