/*
 * Chooses the tray label: a decimal count with the filled symbol when anything waits, otherwise no
 * text and a symbol for working or idle.
 */
#include "app/model/shell/menu_bar_label.h"

#include "core/text/number_text.h"

namespace bv {

MenuBarLabel menuBarLabel(std::size_t stagedCaptures, std::size_t inputRequests, bool hasActiveWork) {
  const std::size_t count = stagedCaptures + inputRequests;
  if (count >= 1) {
    return {text::decimal(count), "circle.grid.2x2.fill"};
  }
  return {std::nullopt, hasActiveWork ? "sparkle" : "circle.grid.2x2"};
}

}  // namespace bv
