/*
 * Builds the main menu as plain data in three sections, File, Theme and Navigate, from the app
 * model, the theme state and a set of optional actions. Each call to sections() builds the menu
 * again, so enabled flags, check marks and reasons for disabled items show the state at that
 * moment. Navigate items call back into this object, and Theme items call the model. The object
 * and the referenced theme state must therefore outlive any menu built from them. A caller can use
 * followReasons() to learn when it should build the menu again.
 */
#include "app/model/menu/menu_commands.h"

#include <algorithm>
#include <utility>

namespace bv {

namespace {

// Each step adds or takes away 0.1, clamped to the range: zoomedIn(1.95) is min(2.05, 2.0) = 2.0,
// and zoomedOut(0.65) is max(0.55, 0.6) = 0.6.
constexpr double kZoomStep = 0.1;
constexpr double kMaxZoom = 2.0;
constexpr double kMinZoom = 0.6;

// The order of these entries is the order of the check items in the Theme menu.
constexpr std::pair<const char*, ThemePaletteID> kPalettes[] = {
    {"Brivanta", ThemePaletteID::defaultPalette},
    {"Glacier", ThemePaletteID::glacier},
    {"Grove", ThemePaletteID::grove},
    {"Orchid", ThemePaletteID::orchid},
    {"Graphite", ThemePaletteID::graphite},
};
constexpr std::pair<const char*, ThemeModePreference> kModes[] = {
    {"Light", ThemeModePreference::light},
    {"Dark", ThemeModePreference::dark},
    {"System", ThemeModePreference::system},
};

}  // namespace

MenuCheckBinding menuCheckBinding(bool selected, std::function<void()> action) { return {selected, std::move(action)}; }

double zoomedIn(double zoom) { return std::min(zoom + kZoomStep, kMaxZoom); }
double zoomedOut(double zoom) { return std::max(zoom - kZoomStep, kMinZoom); }

// The cast gives null when the model has no web view or its view cannot navigate, and each
// navigation command then does nothing.
std::shared_ptr<WebViewNavigation> MenuCommands::navigation() const {
  return std::dynamic_pointer_cast<WebViewNavigation>(model_->webView());
}

void MenuCommands::reload() const {
  // When the app's start failed, Reload retries the start instead of reloading the page, and this
  // works even when there is no web view yet.
  if (model_->phase.get().kind == AppPhase::Kind::failed) {
    model_->retry();
    return;
  }
  if (auto view = navigation()) view->reload();
}

void MenuCommands::goBack() const {
  // Back does nothing when the view has no history to go back to; Forward below follows the same
  // rule.
  if (auto view = navigation(); view && view->canGoBack()) view->goBack();
}

void MenuCommands::goForward() const {
  if (auto view = navigation(); view && view->canGoForward()) view->goForward();
}

void MenuCommands::zoomIn() const {
  if (auto view = navigation()) view->setPageZoom(zoomedIn(view->pageZoom()));
}

void MenuCommands::zoomOut() const {
  if (auto view = navigation()) view->setPageZoom(zoomedOut(view->pageZoom()));
}

void MenuCommands::actualSize() const {
  // Sets the zoom straight to 1.0 without going through zoomedIn or zoomedOut.
  if (auto view = navigation()) view->setPageZoom(1.0);
}

// Each call builds the sections again from the current state, always in the order File, Theme,
// Navigate.
std::vector<MenuSection> MenuCommands::sections() const {
  std::vector<MenuSection> out;
  out.push_back(fileSection());
  out.push_back(themeSection());
  out.push_back(navigateSection());
  return out;
}

MenuSection MenuCommands::fileSection() const {
  using Kind = MenuCommand::Kind;
  MenuSection file{"File", {}};
  // The desktop key is read now, when the menu is built; without a quickCaptureKey function the
  // item shows no key.
  if (actions_.quickCapture) {
    // The desktop's key, which the desktop may change, or none.
    file.items.push_back({Kind::action,
                          "Quick Capture…",
                          "",
                          true,
                          actions_.quickCapture,
                          {},
                          {},
                          actions_.quickCaptureKey ? actions_.quickCaptureKey() : ""});
  }
  if (actions_.captureScreenRegion) {
    // Without a screenCaptureUnavailable function, capture counts as available. When a reason is
    // given, the item is disabled and the reason becomes its whyDisabled text.
    const auto unavailable = actions_.screenCaptureUnavailable ? actions_.screenCaptureUnavailable() : std::nullopt;
    file.items.push_back({Kind::action,
                          "Capture Screen Region…",
                          "<Primary><Shift>c",
                          !unavailable,
                          actions_.captureScreenRegion,
                          {},
                          unavailable.value_or("")});
  }
  if (actions_.reviewFiles) {
    file.items.push_back({Kind::action, "Review Files…", {}, true, actions_.reviewFiles, {}, {}});
  }
  if (actions_.computerUseHUD) {
    file.items.push_back(
        {Kind::action, "Computer Use HUD…", "<Primary><Shift>o", true, actions_.computerUseHUD, {}, {}});
  }
  // Settings and Quit come after a separator, which is added only when earlier items exist, so the
  // section never starts with a separator.
  if (actions_.settings || actions_.quit) {
    if (!file.items.empty()) file.items.push_back(MenuCommand::separator());
    if (actions_.settings)
      file.items.push_back({Kind::action, "Settings…", "<Primary>comma", true, actions_.settings, {}, {}});
    if (actions_.quit) file.items.push_back({Kind::action, "Quit Brivanta", "<Primary>q", true, actions_.quit, {}, {}});
  }
  return file;
}

MenuSection MenuCommands::themeSection() const {
  using Kind = MenuCommand::Kind;
  MenuSection theme{"Theme", {}};
  // The palette and the mode are read once here, so the check marks are a snapshot until the menu
  // is built again.
  const auto palette = theme_.currentPalette();
  for (const auto& [title, id] : kPalettes) {
    // The action holds its own copy of the model pointer and does not depend on this object.
    auto action = [model = model_, id = id] { model->setThemePalette(id); };
    theme.items.push_back({Kind::check, title, {}, true, {}, menuCheckBinding(palette == id, action), {}});
  }
  theme.items.push_back(MenuCommand::separator());
  const auto mode = theme_.effectiveModePreference();
  for (const auto& [title, id] : kModes) {
    auto action = [model = model_, id = id] { model->setThemeMode(id); };
    theme.items.push_back({Kind::check, title, {}, true, {}, menuCheckBinding(mode == id, action), {}});
  }
  return theme;
}

// Each item holds `this` through the self wrapper, so this object must outlive the items it
// returns.
MenuSection MenuCommands::navigateSection() const {
  using Kind = MenuCommand::Kind;
  // The commands run on what is there when chosen, not when the menu was made.
  auto self = [this](void (MenuCommands::*command)() const) { return [this, command] { (this->*command)(); }; };
  MenuSection navigate{"Navigate", {}};
  navigate.items = {
      {Kind::action, "Reload", "<Primary>r", true, self(&MenuCommands::reload), {}, {}},
      MenuCommand::separator(),
      {Kind::action, "Back", "<Primary>bracketleft", true, self(&MenuCommands::goBack), {}, {}},
      {Kind::action, "Forward", "<Primary>bracketright", true, self(&MenuCommands::goForward), {}, {}},
      MenuCommand::separator(),
      {Kind::action, "Zoom In", "<Primary>plus", true, self(&MenuCommands::zoomIn), {}, {}},
      {Kind::action, "Zoom Out", "<Primary>minus", true, self(&MenuCommands::zoomOut), {}, {}},
      {Kind::action, "Actual Size", "<Primary>0", true, self(&MenuCommands::actualSize), {}, {}},
  };
  return navigate;
}

Subscription MenuCommands::followReasons(std::function<void()> changed) const {
  // With no followCaptureUnavailable action, the caller gets an empty Subscription and is never
  // called back.
  if (!actions_.followCaptureUnavailable) return {};
  return actions_.followCaptureUnavailable(std::move(changed));
}

}  // namespace bv
