/*
 * Fills the tray fields from an optional count: with "3" the title gains " (3)" and the label and
 * tooltip text are set; with none both stay empty.
 */
#include "app/model/panel/tray_appearance.h"

#include "app/model/panel/symbol_icons.h"

namespace bv {

TrayAppearance trayAppearance(const std::optional<std::string>& count, std::string_view symbol,
                              std::string_view needs) {
  TrayAppearance out;
  out.title = count ? "Brivanta (" + *count + ")" : "Brivanta";
  out.iconName = iconNameForSymbol(symbol);
  out.toolTipTitle = "Brivanta";
  out.toolTipText = count ? std::string(needs) : std::string();
  out.label = count.value_or("");
  return out;
}

}  // namespace bv
