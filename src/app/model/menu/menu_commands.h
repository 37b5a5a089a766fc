#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app/app_model.h"
#include "app/model/menu/theme_menu_state.h"
#include "app/model/screens/web_view_navigation.h"
#include "core/concurrency/subscription.h"

namespace bv {

// A two-way switch for a check-marked menu item: it reads `selected`;
// turning it on runs `action`, turning it off does nothing, so choosing the
// item already marked changes nothing.
struct MenuCheckBinding {
  bool selected = false;
  std::function<void()> action;
  bool get() const { return selected; }
  void set(bool on) const {
    if (on && action) action();
  }
};
MenuCheckBinding menuCheckBinding(bool selected, std::function<void()> action);

// One item of the main menu. ⌘ in key equivalents is Ctrl here; the key is
// written the way GTK parses accelerators ("<Primary><Shift>f").
struct MenuCommand {
  enum class Kind { action, check, separator };
  Kind kind = Kind::action;
  std::string title;
  std::string accelerator;
  bool enabled = true;
  std::function<void()> action;           // action items
  std::optional<MenuCheckBinding> check;  // check items
  // Why a disabled item cannot be chosen now, as its tooltip says.
  std::string whyDisabled;
  // A key the desktop binds to the command, named as the desktop names it:
  // shown beside the title, not bound by the menu.
  std::string keyText = {};

  static MenuCommand separator() { return {Kind::separator, {}, {}, false, {}, std::nullopt, {}}; }
};

struct MenuSection {
  std::string title;
  std::vector<MenuCommand> items;
};

// Page zoom steps of the Navigate menu, between 0.6 and 2.0.
double zoomedIn(double zoom);
double zoomedOut(double zoom);

// The main menu's commands as they are now. Main thread.
class MenuCommands {
 public:
  // Actions of other parts of the app; an empty one leaves its item out.
  struct Actions {
    std::function<void()> quickCapture;
    // Quick capture's global shortcut as the desktop has it now (empty:
    // none works); shown beside the item, never bound by the menu.
    std::function<std::string()> quickCaptureKey;
    std::function<void()> captureScreenRegion;
    // Why no screen capture can be taken now (the desktop, or this computer
    // not paired); none when one can.
    std::function<std::optional<std::string>()> screenCaptureUnavailable;
    // Brings the review of local evidence forward, whatever it holds.
    std::function<void()> reviewFiles;
    std::function<void()> computerUseHUD;
    // The app menu's two items, which the File menu carries here.
    std::function<void()> settings;
    std::function<void()> quit;
    // Calls back on the main thread when what screenCaptureUnavailable says
    // may have changed, as long as the subscription lives.
    std::function<Subscription(std::function<void()>)> followCaptureUnavailable;
  };

  MenuCommands(std::shared_ptr<AppModel> model, const ThemeMenuState& theme, Actions actions)
      : model_(std::move(model)), theme_(theme), actions_(std::move(actions)) {}

  std::vector<MenuSection> sections() const;
  // Calls back on the main thread when a reason an item gives for being
  // disabled may have changed, as long as the subscription lives.
  Subscription followReasons(std::function<void()> changed) const;

  // Reload retries a failed start; otherwise it reloads the web view.
  void reload() const;
  void goBack() const;
  void goForward() const;
  void zoomIn() const;
  void zoomOut() const;
  void actualSize() const;

 private:
  // The model's web view, when it can navigate.
  std::shared_ptr<WebViewNavigation> navigation() const;
  // The menu's sections, in their order.
  MenuSection fileSection() const;
  MenuSection themeSection() const;
  MenuSection navigateSection() const;

  std::shared_ptr<AppModel> model_;
  const ThemeMenuState& theme_;
  Actions actions_;
};

}  // namespace bv
