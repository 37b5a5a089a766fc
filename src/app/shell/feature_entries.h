#pragma once

#include <functional>
#include <vector>

#include "app/model/menu/menu_commands.h"
#include "app/model/shell/dock_menu.h"
#include "app/shell/application_intents.h"

namespace bv {

// What a feature offers the rest of the app, as values: its commands of the
// main menu, its application actions and its items of the tray's menu. Each
// assembly gives its own and the root joins them, so that neither the menus
// nor the root name a feature's objects. Main thread.
struct FeatureEntries {
  // The main menu's commands it carries; those it leaves empty are others'.
  MenuCommands::Actions menu;
  std::vector<AppAction> actions;
  // Its items of the tray's menu, each made afresh whenever the menu is
  // read, so that whether it can be chosen follows the app.
  std::vector<std::function<DockMenuItem()>> trayItems;

  // Takes `more`'s menu commands, and its actions and tray items after these.
  FeatureEntries& operator+=(FeatureEntries more);
};

// The entries of each of `features` (each has `FeatureEntries entries()`),
// joined in the order given.
template <class... Features>
FeatureEntries entriesOf(Features&... features) {
  FeatureEntries joined;
  ((joined += features.entries()), ...);
  return joined;
}

}  // namespace bv
