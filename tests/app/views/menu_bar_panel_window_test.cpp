/*
 * These tests drive the tray panel window on a private Xvfb display. A MenuBarPanelModel is fed by
 * fake runner, capture, computer-use, attention and service sources, and each test checks what the
 * panel shows through its label texts and buttons. Every test starts signed in to "acme". Tests
 * call settle() so that both the app queue and GTK's loop are idle before asserting. Widgets are
 * found by walking the container tree, and the fixture skips every test when no X server or GTK
 * display can be had; some tests write screenshots under build/screenshots.
 */
#include "app/views/menu_bar_panel_window.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/model/app/app_model_fixture.h"
#include "app/model/attention/attention_fakes.h"
#include "app/model/panel/panel_fakes.h"
#include "core/json/enum_table.h"
#include "support/gtk/main_loop.h"
#include "support/xvfb_server.h"
#include "theme/theme_appearance_store.h"
#include "theme/theme_palettes.h"
#include "ui/gtk_theme_styler.h"

namespace bv::test {
namespace {

// An X server of this process's own for GTK, started on first use and
// stopped when the process ends (GTK keeps its display open until then).
class Xvfb {
 public:
  // Empty once GTK runs on the server, otherwise why it does not.
  static const std::string& start() {
    // A function-local static, so the server starts on the first call only; every later call
    // returns the same failure text, and the server lives until the process exits.
    static Xvfb server;
    return server.failure_;
  }

 private:
  Xvfb() {
    try {
      // When the server cannot start, its runtime_error message becomes the failure, and neither
      // DISPLAY nor GTK is touched.
      server_ = std::make_unique<XvfbServer>();
    } catch (const std::runtime_error& error) {
      failure_ = error.what();
      return;
    }
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    // gtk_init_check returns false instead of aborting when the display won't open, so the tests
    // skip rather than crash.
    if (!gtk_init_check(nullptr, nullptr)) {
      failure_ = "GTK cannot open display " + server_->display();
      return;
    }
    // GTK was started through the C call rather than Gtk::Main, so gtkmm's wrapping still has to
    // be set up here before any Gtk:: widget is made.
    Gtk::Main::init_gtkmm_internals();
  }

  // Stays null when the server failed to start.
  std::unique_ptr<XvfbServer> server_;
  // Empty when GTK runs; start() hands it to the fixture as the skip reason.
  std::string failure_;
};

// Appends the text of every Label at or under widget, depth-first in child order.
void collectLabels(Gtk::Widget& widget, std::vector<std::string>& out) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out.push_back(label->get_text());
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) collectLabels(*child, out);
  }
}

// Returns the first Button in depth-first order whose own subtree holds a Label with exactly
// title, testing a parent before its children; returns null when none matches. "Pause" would not
// match "Pause this computer".
Gtk::Button* findButton(Gtk::Widget& widget, const std::string& title) {
  if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) {
    std::vector<std::string> labels;
    collectLabels(*button, labels);
    if (std::find(labels.begin(), labels.end(), title) != labels.end()) return button;
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) {
      if (auto* found = findButton(*child, title)) return found;
    }
  }
  return nullptr;
}

// Builds the panel model over AppModelTest's queue, clock, model and background. Fakes stand in
// for the panel's sources, and the attention fetcher answers with one "Weekly review" request.
class MenuBarPanelWindowTest : public AppModelTest {
 protected:
  void SetUp() override {
    // A non-empty failure skips the test before any widget is created.
    if (const std::string& failure = Xvfb::start(); !failure.empty()) {
      GTEST_SKIP() << "no X server for GTK: " << failure;
    }
    // Background work is set to run immediately, so no test has to run it by hand.
    background.immediate = true;
    model->pairedWorkspaceSlugProvider = [] { return std::optional<std::string>("acme"); };
    model->phase.set(AppPhase::signedIn());
    // The app model follows the fake runner's paired flag, so setting that flag in a test reaches
    // the model as well as the panel.
    model->followPaired(panelRunner.isPaired());
    panel = std::make_unique<MenuBarPanelModel>(MenuBarPanelModel::Sources{.queue = queue,
                                                                           .clock = clock,
                                                                           .model = model,
                                                                           .application = application,
                                                                           .runner = panelRunner,
                                                                           .captures = captures,
                                                                           .attention = attention,
                                                                           .computerUse = computerUse,
                                                                           .services = services});
    window = std::make_unique<MenuBarPanelWindow>(*panel);
  }
  void TearDown() override {
    // The window is destroyed first, and the settle afterwards runs whatever its destruction
    // queued while the fixture's queue still exists.
    window.reset();
    settle();
  }

  // Runs the app's queue and GTK's until both are idle.
  void settle() {
    // Each loop can post work to the other, so keep going until a drain of the app queue runs
    // nothing; GTK's loop is drained at least once even when the queue starts out empty.
    do {
      drainMainLoop();
    } while (queue.drain() > 0);
  }

  std::vector<std::string> labels() {
    std::vector<std::string> out;
    collectLabels(*window, out);
    return out;
  }
  bool shows(const std::string& text) {
    const auto all = labels();
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  FakePanelRunner panelRunner{queue};
  FakePanelCaptures captures{queue};
  FakeComputerUse computerUse{queue};
  FakePanelServices services{queue};
  // An immediately invoked lambda gives the fetcher its answer before attention, declared next, is
  // built from it; members initialise in declaration order.
  std::shared_ptr<CountingFetcher> fetcher = [] {
    auto fetcher = std::make_shared<CountingFetcher>();
    fetcher->answer = {{{"run-q1", "q1", "Weekly review", "Acme", {}}}};
    return fetcher;
  }();
  std::shared_ptr<AttentionModel> attention =
      AttentionModel::create(queue, clock, background, std::make_shared<PairedAttentionRunner>(), fetcher);
  std::unique_ptr<MenuBarPanelModel> panel;
  std::unique_ptr<MenuBarPanelWindow> window;
};

TEST_F(MenuBarPanelWindowTest, OpensNearThePointerAndShowsTheModelsContent) {
  window->presentNearPointer();
  settle();
  ASSERT_TRUE(window->get_visible());
  // Presenting the panel fetches the attention requests exactly once.
  EXPECT_EQ(fetcher->fetches, 1);
  int x = 0, y = 0, width = 0, height = 0;
  window->get_position(x, y);
  window->get_size(width, height);
  EXPECT_EQ(width, MenuBarPanelWindow::kWidth);
  // Xvfb starts with the pointer in the middle of its 1280 × 800 screen.
  EXPECT_EQ(x, 640 - MenuBarPanelWindow::kWidth / 2);
  // The pointer sits at y 400, so the panel is either 8 pixels below it (408) or ends 8 pixels
  // above it (392).
  EXPECT_TRUE(y == 408 || y + height == 392) << y << " " << height;

  EXPECT_TRUE(shows("NEEDS YOU"));
  EXPECT_TRUE(shows("Weekly review"));  // the request the refresh fetched
  EXPECT_FALSE(shows("Nothing needs you"));
  // No active work was set, so that section stays out.
  EXPECT_FALSE(shows("ACTIVE ON THIS COMPUTER"));
  for (const char* text : {"QUICK ACTIONS", "THIS COMPUTER", "Ready", "acme", "Open Brivanta", "Settings…",
                           "Open in Browser", "Quit Brivanta", "Pause this computer"}) {
    EXPECT_TRUE(shows(text)) << text;
  }
}

TEST_F(MenuBarPanelWindowTest, ButtonsFollowTheEnabledRulesAndThePauseSwitchFlipsAtOnce) {
  panelRunner.isPaired().set(false);
  panelRunner.statusText().set("Not paired");
  // As the screen capture publishes it for an unpaired computer.
  services.screenCaptureUnavailable().set("Pair this computer with a workspace to capture the screen.");
  settle();
  window->presentNearPointer();
  settle();
  auto* capture = findButton(*window, "Capture Screen");
  ASSERT_NE(capture, nullptr);
  // With the computer unpaired and a capture-unavailable reason published, Capture Screen is
  // disabled.
  EXPECT_FALSE(capture->get_sensitive());
  EXPECT_FALSE(findButton(*window, "Pause this computer")->get_sensitive());
  EXPECT_TRUE(shows("Not paired"));
  // And it looks so under the panel's tint: its text is faint beside an
  // enabled button's.
  const auto labelColour = [&](const std::string& title) {
    std::vector<Gtk::Label*> labels;
    const std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
      if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) labels.push_back(label);
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (auto* child : container->get_children()) collect(*child);
      }
    };
    collect(*findButton(*window, title));
    return labels.at(0)->get_style_context()->get_color(labels.at(0)->get_state_flags());
  };
  // The tint restyles the panel. Disabled label text must come out under half opacity, while
  // enabled label text stays fully opaque.
  services.tintHex().set("#5b5bd6");
  settle();
  const Gdk::RGBA disabled = labelColour("Pause this computer");
  const Gdk::RGBA enabled = labelColour("Quick Capture");
  EXPECT_DOUBLE_EQ(enabled.get_alpha(), 1.0);
  EXPECT_LT(disabled.get_alpha(), 0.5);

  // Pairing the computer makes the pause switch clickable.
  panelRunner.isPaired().set(true);
  settle();
  auto* pause = findButton(*window, "Pause this computer");
  ASSERT_NE(pause, nullptr);
  ASSERT_TRUE(pause->get_sensitive());
  pause->clicked();
  settle();
  // The click reaches the fixture's runner exactly once, and the button now reads Resume.
  EXPECT_EQ(runner->pauses, 1);
  EXPECT_NE(findButton(*window, "Resume this computer"), nullptr);
  // Pausing leaves the panel open, while Open Brivanta below hides it.
  EXPECT_TRUE(window->get_visible());

  findButton(*window, "Open Brivanta")->clicked();
  settle();
  EXPECT_FALSE(window->get_visible());
  // The content last shown still carries the paused title after the window has hidden.
  EXPECT_EQ(this->window->shownContent().pauseButton.title, "Resume this computer");
}

TEST_F(MenuBarPanelWindowTest, AFailedPairingShowsItsSentenceAndThePanelPairsAgain) {
  panelRunner.isPaired().set(false);
  model->workspaceSlug.set("acme");
  model->pairingPhase.set(PairingPhase::failed("Browser approval was cancelled.", true));
  settle();
  window->presentNearPointer();
  settle();
  EXPECT_TRUE(shows("Browser approval was cancelled."));
  auto* pair = findButton(*window, "Pair this computer…");
  ASSERT_NE(pair, nullptr);
  ASSERT_TRUE(pair->get_sensitive());

  pair->clicked();
  settle();
  EXPECT_FALSE(window->get_visible());  // the browser takes over
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::prompting());
  // Moving to prompting clears the failure sentence from the panel.
  EXPECT_FALSE(shows("Browser approval was cancelled."));
  // While the browser step waits, pairing again starts over and Cancel ends it.
  window->presentNearPointer();
  settle();
  // While prompting, both Pair (to start over) and Cancel are offered.
  auto* again = findButton(*window, "Pair this computer…");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->get_sensitive());
  EXPECT_NE(findButton(*window, "Cancel"), nullptr);
}

TEST_F(MenuBarPanelWindowTest, ALockedKeyringOffersUnlockingInsteadOfPairing) {
  panelRunner.isPaired().set(false);
  panelRunner.statusText().set("Keyring locked");
  model->workspaceSlug.set("acme");
  keyring.set(KeyringState::locked);
  settle();
  window->presentNearPointer();
  settle();
  EXPECT_TRUE(shows("Keyring locked"));
  // With the keyring locked, the pair button is replaced by Unlock… rather than shown beside it.
  EXPECT_EQ(findButton(*window, "Pair this computer…"), nullptr);
  auto* unlock = findButton(*window, "Unlock…");
  ASSERT_NE(unlock, nullptr);
  ASSERT_TRUE(unlock->get_sensitive());

  unlock->clicked();
  settle();
  EXPECT_EQ(runner->unlocks, 1);
  // Unlocking asks the runner once and leaves pairing idle; it does not start pairing.
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());
}

// The tint's rules belong to the panel: a window that looks like it keeps
// the tint only while the panel lives.
TEST_F(MenuBarPanelWindowTest, ThePanelsTintGoesWithThePanel) {
  services.tintHex().set("#5b5bd6");
  settle();
  // A button's label in a window styled as the panel, made anew each time.
  const auto colour = [] {
    Gtk::Window other;
    other.get_style_context()->add_class("bv-tray-panel");
    Gtk::Button button;
    Gtk::Label label("Pause");
    button.add(label);
    other.add(button);
    other.show_all();
    const Gdk::RGBA rgba = label.get_style_context()->get_color(label.get_state_flags());
    // Each channel is rounded to 0–255. For example, 0x5b/255 gives 0.35686; times 255 plus 0.5 is
    // 91.5, which truncates to 91, or 0x5b.
    return std::array<int, 3>{static_cast<int>(rgba.get_red() * 255 + 0.5),
                              static_cast<int>(rgba.get_green() * 255 + 0.5),
                              static_cast<int>(rgba.get_blue() * 255 + 0.5)};
  };
  const std::array<int, 3> tint{0x5b, 0x5b, 0xd6};
  EXPECT_EQ(colour(), tint);
  // Destroying the panel window must take the tint rule with it, so the next look-alike window is
  // no longer tinted.
  window.reset();
  settle();
  EXPECT_NE(colour(), tint);
}

// The line about the files handed in is the way back to the review window,
// however far behind the others it is.
TEST_F(MenuBarPanelWindowTest, TheFilesLineOpensTheReviewWindow) {
  services.intakeStatusLines().set({"umsatz.csv waits for review."});
  settle();
  window->presentNearPointer();
  settle();
  auto* line = findButton(*window, "umsatz.csv waits for review.");
  ASSERT_NE(line, nullptr);
  line->clicked();
  settle();
  // The click asks the services to open evidence review exactly once and makes no other call.
  EXPECT_EQ(services.calls, std::vector<std::string>{"evidenceReview"});
  EXPECT_FALSE(window->get_visible()) << "the panel makes way for the window";
}

TEST_F(MenuBarPanelWindowTest, AScreenshotOfTheFullPanel) {
  services.tintHex().set("#5b5bd6");
  services.intakeStatusLines().set({"Pick a window or display to capture."});
  // Started 125 seconds earlier on the fake clock, which the panel shows as "2 min, 5 sec".
  panelRunner.activeWork().set(ActiveWorkSnapshot{"r7", StepKind::weeklyReviewDraft, "Drafting weekly review",
                                                  clock.now() - std::chrono::seconds(125)});
  // The second capture has an empty title, so the screenshot also shows how an untitled entry
  // looks.
  captures.staged().set({{"c1", "https://dash.example", "Q3 revenue dashboard"}, {"c2", "https://crm.example", ""}});
  computerUse.isArmed().set(true);
  settle();
  window->presentNearPointer();
  settle();
  EXPECT_TRUE(shows("ACTIVE ON THIS COMPUTER"));
  EXPECT_TRUE(shows("2 min, 5 sec"));
  EXPECT_TRUE(shows("Armed"));

  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the panel is drawn"));
  auto gdkWindow = window->get_window();
  ASSERT_TRUE(gdkWindow);
  // The window's pixels are read back from the X server, which is why the test waits for a paint
  // first.
  auto shot = Gdk::Pixbuf::create(gdkWindow, 0, 0, gdkWindow->get_width(), gdkWindow->get_height());
  ASSERT_TRUE(shot);
  // BV_SOURCE_DIR comes from the build; the folder is created when it is missing.
  const auto folder = std::filesystem::path(BV_SOURCE_DIR) / "build" / "screenshots";
  std::filesystem::create_directories(folder);
  shot->save((folder / "menu_bar_panel.png").string(), "png");
  EXPECT_TRUE(std::filesystem::exists(folder / "menu_bar_panel.png"));
}

// The panel in each palette of the workspace, light and dark, drawn with the
// theme's sheet and tint as the app draws it.
TEST_F(MenuBarPanelWindowTest, ThePanelInEveryPalette) {
  // A theme store and styler for this test alone, over the fixture's defaults, so each saved
  // appearance restyles GTK.
  ThemeAppearanceStore theme(defaults, queue);
  GtkThemeStyler styler;
  theme.setStyling(&styler);
  const auto folder = std::filesystem::path(BV_SOURCE_DIR) / "build" / "screenshots";
  std::filesystem::create_directories(folder);
  panelRunner.activeWork().set(ActiveWorkSnapshot{"r7", StepKind::weeklyReviewDraft, "Drafting weekly review",
                                                  clock.now() - std::chrono::seconds(65)});
  window->presentNearPointer();
  // Light first, then dark: each switch of the toolkit's variant reloads its theme.
  for (bool dark : {false, true}) {
    for (ThemePaletteID palette : ThemePalettes::kAll) {
      const auto colors = ThemePalettes::colors(palette, dark);
      theme.save(*ThemeAppearance::make(palette, dark, false, colors.stage, colors.window, colors.accent,
                                        dark ? ThemeModePreference::dark : ThemeModePreference::light));
      styler.applyLook(theme.look());
      // The panel's tint is fed from the new look and then checked back through the panel's
      // content.
      services.tintHex().set(theme.look().tint);
      settle();
      ASSERT_TRUE(runMainLoopUntilPainted(*window, "the panel is drawn in the new look"));
      EXPECT_EQ(panel->content().tintHex, theme.look().tint);
      auto gdkWindow = window->get_window();
      ASSERT_TRUE(gdkWindow);
      auto shot = Gdk::Pixbuf::create(gdkWindow, 0, 0, gdkWindow->get_width(), gdkWindow->get_height());
      ASSERT_TRUE(shot);
      // Names each shot after the palette's raw value plus -light or -dark, so every shot of the
      // two loops gets a file of its own.
      const std::string name = std::string("menu_bar_panel-") +
                               std::string(rawValue(palette, kThemePaletteIDRawValues)) + (dark ? "-dark" : "-light");
      shot->save((folder / (name + ".png")).string(), "png");
    }
  }
}

}  // namespace
}  // namespace bv::test
