/*
 * Builds the tray item's label from two counts and a busy flag. The title adds the label's text in
 * parentheses after the app's name, and leaves the name alone when the label has no text.
 */
#include "app/panel/menu_bar_label.h"

#include "app/model/web_address.h"

namespace bv {

MenuBarLabel menuBarLabel(std::size_t stagedCaptures, std::size_t inputRequests, bool hasActiveWork) {
  const std::size_t count = stagedCaptures + inputRequests;
  if (count >= 1) return {decimalText(static_cast<std::int64_t>(count)), "circle.grid.2x2.fill"};
  return {std::nullopt, hasActiveWork ? "sparkle" : "circle.grid.2x2"};
}

std::string trayTitle(const MenuBarLabel& label) {
  if (!label.text) return "Brivanta";
  return "Brivanta (" + *label.text + ")";
}

}  // namespace bv
