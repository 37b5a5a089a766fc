#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "app/model/app/app_model.h"
#include "app/model/app/shell_window.h"
#include "app/model/screens/main_window_screen.h"
#include "app/model/shell/url_opening.h"
#include "app/settings/views/welcome_view.h"
#include "app/views/connecting_view.h"
#include "app/views/failure_view.h"
#include "app/views/main_menu.h"
#include "app/views/pairing_bar.h"
#include "app/views/still_listed_bar.h"
#include "core/concurrency/main_queue.h"
#include "core/settings/defaults.h"
#include "theme/theme_appearance_store.h"
#include "ui/brand_backdrop.h"
#include "ui/view_binding.h"

namespace bv {

// The main window: the workspace web view below, and over it the screen the
// app model's phase calls for. Closing it hides it. Main thread.
class MainWindow final : public Gtk::ApplicationWindow {
 public:
  static constexpr const char* kIdentifier = "main";
  static constexpr int kDefaultWidth = 1120;
  static constexpr int kDefaultHeight = 760;
  // Fits a half-screen tile of a 1280-pixel screen.
  static constexpr int kMinimumWidth = 640;
  static constexpr int kMinimumHeight = 600;
  // Where the window's frame is kept between runs.
  static constexpr const char* kFrameKey = "NSWindow Frame BrivantaMainWindow";

  struct Hooks {
    // The window became the one the user works in.
    std::function<void()> becameActive;
    // The window was shown on screen for the first time.
    std::function<void()> firstShown;
    // The window's first frame with its content was drawn and handed on.
    std::function<void()> firstFrameDrawn;
    // The first frame that shows where the first page led: the workspace
    // page's own pixels, or the screen the model chose instead (welcome,
    // failure, setup guide).
    std::function<void()> pageDrawn;
    // A fresh setup guide, made each time the window starts to show it.
    std::function<std::unique_ptr<Gtk::Widget>()> makeSetupWizard;
    // When a reason the menu gives for a disabled item may have changed.
    MainMenu::FollowReasons followMenuReasons;
  };

  MainWindow(std::shared_ptr<AppModel> model, MainQueue& queue, UrlOpening& urls, Defaults& defaults,
             ThemeAppearanceStore& theme, std::function<std::vector<MenuSection>()> menu, Hooks hooks);
  ~MainWindow() override;

  // Puts the workspace web view in its place (the placeholder until then).
  // The window keeps it loaded while another screen covers it.
  void setWebView(Gtk::Widget& webView);

  // The window as the models drive it.
  std::shared_ptr<ShellWindow> shellWindow() const { return shellWindow_; }

  const MainWindowScreen& screen() const { return screen_; }
  PairingBar& pairingBar() { return pairingBar_; }
  StillListedBar& stillListedBar() { return stillListedBar_; }

 private:
  class Shell;
  void buildLayout();
  void apply(const MainWindowScreen& screen);
  // A screen of the stack, made and added on its first showing.
  template <typename View, typename... Arguments>
  View& ensureScreen(std::unique_ptr<View>& view, const char* name, Arguments&... arguments);
  void restoreFrame();
  void saveFrame();
  void followFirstFrame();
  void stopFollowingFirstFrame();
  // At the end of a frame the window drew in.
  void framePainted();

  std::shared_ptr<AppModel> model_;
  MainQueue& queue_;
  UrlOpening& urls_;
  Defaults& defaults_;
  ThemeAppearanceStore& theme_;
  Hooks hooks_;
  std::shared_ptr<ShellWindow> shellWindow_;

  Glib::RefPtr<Gtk::AccelGroup> accelerators_;
  Gtk::Box layout_{Gtk::ORIENTATION_VERTICAL, 0};
  std::unique_ptr<MainMenu> menu_;
  PairingBar pairingBar_;
  StillListedBar stillListedBar_;
  Gtk::Overlay overlay_;
  Gtk::Box webSlot_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label placeholder_{"The workspace appears here."};
  Gtk::Widget* webView_ = nullptr;
  sigc::connection webViewCovered_;
  Gtk::Stack screens_;
  BrandBackdropPainter backdrop_;
  ConnectingView connecting_;
  // Made the first time they are shown: most starts show neither.
  std::unique_ptr<FailureView> failure_;
  std::unique_ptr<WelcomeView> welcome_;
  // Holds the guide while it shows; empty otherwise.
  Gtk::Box setupSlot_{Gtk::ORIENTATION_VERTICAL, 0};
  std::unique_ptr<Gtk::Widget> setup_;

  MainWindowScreen screen_;
  bool shownOnce_ = false;
  bool contentDrawn_ = false;
  bool firstFrameTold_ = false;
  bool drewThisFrame_ = false;
  // The model left the connecting screen: the first page has an outcome.
  bool pageSettled_ = false;
  bool pageDrawnTold_ = false;
  gulong firstFrame_ = 0;
  std::optional<Observable<std::tuple<AppPhase, bool>>> phaseAndSetup_;
  std::shared_ptr<MainQueueHandle> frameSave_;
  ViewBinding binding_;
};

}  // namespace bv
