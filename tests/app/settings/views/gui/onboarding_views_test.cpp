// The welcome screen and the setup guide on an X server of the test's own:
// what they show and enable as the app model and the runner change, a
// screenshot of each screen, and one run of the guide from its first screen
// through pairing against the reference workspace server.
#include <fstream>
#include <map>
#include <set>

#include "app/model/app/pairing_row.h"
#include "app/model/app_fakes.h"
#include "app/model/panel/symbol_icons.h"
#include "app/settings/onboarding/wizard_fakes.h"
#include "app/settings/views/onboarding_style.h"
#include "app/settings/views/setup_wizard.h"
#include "app/settings/views/welcome_view.h"
#include "core/settings/defaults.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "runner/runner_controller.h"
#include "support/gui/gtk_fixture.h"
#include "support/reference_server.h"
#include "theme/theme_look.h"
#include "theme/theme_palettes.h"
#include "ui/app_style.h"
#include "ui/gtk_theme_styler.h"
#include "views_app_model.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// The text a button shows.
std::string buttonText(Gtk::Button& button) {
  // A BrandButton's text comes from its labelText(); every other button falls back to the plain
  // GTK label.
  if (auto* brand = dynamic_cast<BrandButton*>(&button)) return brand->labelText();
  return button.get_label();
}

// Depth-first and pre-order: the widget itself is visited first, then each child of a
// Gtk::Container in get_children() order, so a non-container is visited alone. This order is what
// "layout order" in the button lists rests on.
void collect(Gtk::Widget& widget, const std::function<void(Gtk::Widget&)>& visit) {
  visit(widget);
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) collect(*child, visit);
  }
}

// The visible buttons under `root`, by their text, in layout order.
std::vector<Gtk::Button*> visibleButtons(Gtk::Widget& root) {
  // Both flags are checked: a button whose own visible flag is set but whose parent is hidden is
  // not mapped, so it is left out. This is how the hidden "Other screen" button and a wizard
  // page's hidden buttons drop from the lists.
  std::vector<Gtk::Button*> found;
  collect(root, [&](Gtk::Widget& widget) {
    auto* button = dynamic_cast<Gtk::Button*>(&widget);
    if (button && button->is_visible() && button->get_mapped()) found.push_back(button);
  });
  return found;
}

// Joins with " | " only between texts, so an empty list gives "" and two buttons give for example
// "Back | Open my workspace".
std::string texts(const std::vector<Gtk::Button*>& buttons) {
  std::string out;
  for (auto* button : buttons) out += (out.empty() ? "" : " | ") + buttonText(*button);
  return out;
}

// Returns the first mapped, visible button whose text matches exactly, or nullptr; a button on a
// page that is not shown is never found.
Gtk::Button* findButton(Gtk::Widget& root, const std::string& text) {
  for (auto* button : visibleButtons(root)) {
    if (buttonText(*button) == text) return button;
  }
  return nullptr;
}

// Widgets on screen under `root` that carry a style class.
int shownWithClass(Gtk::Widget& root, const char* styleClass) {
  // Only mapped widgets count, so a class on a widget that is hidden, or inside a hidden parent,
  // adds nothing.
  int count = 0;
  collect(root, [&](Gtk::Widget& widget) {
    if (widget.get_mapped() && widget.get_style_context()->has_class(styleClass)) ++count;
  });
  return count;
}

// An exact match on the whole text of a mapped label; the walk goes on after a match, which only
// costs time.
bool showsLabel(Gtk::Widget& root, const std::string& text) {
  bool found = false;
  collect(root, [&](Gtk::Widget& widget) {
    auto* label = dynamic_cast<Gtk::Label*>(&widget);
    if (label && label->get_mapped() && label->get_text() == text) found = true;
  });
  return found;
}

// A window at the main window's size in the screen's corner.
struct ScreenWindow {
  explicit ScreenWindow(Gtk::Widget& content) {
    // The default size is set before show_all, so the first allocation already has this size and
    // the screenshots and width checks see it.
    window.set_default_size(1120, 760);
    window.move(0, 0);
    window.add(content);
    // show_all maps every child, which the visible-and-mapped checks of the helpers above need.
    window.show_all();
    // Waits until the window has been painted once, so that a screenshot taken right after the
    // constructor shows the content.
    EXPECT_TRUE(test::runMainLoopUntilPainted(window, "the screen is drawn"));
  }
  // Each test declares this object after its content, so it is destroyed first; taking the content
  // out here leaves the caller's widget without a parent for its own destructor.
  ~ScreenWindow() { window.remove(); }
  Gtk::Window window;
};

class OnboardingViews : public test::GtkTest {
 protected:
  // GTK must be started by the base fixture before any store or styler is used.
  void SetUp() override {
    // A fatal failure in the base SetUp only returns from that call, so this SetUp still goes on
    // to build the stores below.
    test::GtkTest::SetUp();
    defaults = std::make_unique<Defaults>(scratch.path() / "defaults.json", &queue);
    // The theme store is built on the defaults, so the defaults are made first.
    theme = std::make_unique<ThemeAppearanceStore>(*defaults, queue);
    // Links the theme store to the styler, so looks it resolves reach GTK's styling.
    theme->setStyling(&styler);
  }
  void TearDown() override {
    // The theme holds a reference to *defaults, so it is released before the defaults.
    theme.reset();
    defaults.reset();
  }

  // Members are destroyed in reverse order, so the queue outlives the styler and both stores that
  // were given it.
  GLibMainQueue queue;
  GtkThemeStyler styler;
  std::unique_ptr<Defaults> defaults;
  std::unique_ptr<ThemeAppearanceStore> theme;
};

TEST_F(OnboardingViews, TheWelcomeScreenFollowsTheBrowserSignIn) {
  test::FakeAppModel app(queue, *defaults);
  // The phase is set before the view is built, so the view starts on the welcome state.
  app.model->phase.set(AppPhase::welcome());
  WelcomeView view(app.model, *theme);
  // Another screen's button beside it, as the main window stacks them.
  Gtk::Box screens(Gtk::ORIENTATION_VERTICAL, 0);
  Gtk::Button other("Other screen");
  // Lets this button take the default later on, so the end of the test can check that it keeps it.
  other.set_can_default(true);
  screens.pack_start(view, Gtk::PACK_EXPAND_WIDGET);
  screens.pack_start(other, Gtk::PACK_SHRINK);
  ScreenWindow screen(screens);
  // Hidden only after the window is shown, so the view's button lists leave it out while it still
  // sits in the box.
  other.hide();
  EXPECT_EQ(texts(visibleButtons(view)), "Sign in with browser ↗");
  EXPECT_FALSE(showsLabel(view, "Sign-in didn't complete. Try again."));
  // Return triggers the sign-in button while the welcome screen is the one shown.
  EXPECT_TRUE(view.signInButton().has_default());
  session.screenshot("welcome");

  view.showNotice("Sign-in didn't complete. Try again.");
  // The notice appears asynchronously, so the test polls the main loop until it shows.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return showsLabel(view, "Sign-in didn't complete. Try again."); },
                                     "the notice shows"));
  EXPECT_TRUE(showsLabel(view, "Sign-in didn't complete. Try again."));
  session.screenshot("welcome-notice");

  // The button starts the browser sign-in; while it runs, only Cancel acts.
  view.signInButton().clicked();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return view.content().showCancel; }, "Cancel shows"));
  // One click must create exactly one browser session on the fake.
  ASSERT_EQ(app.browser.made.size(), 1u);
  EXPECT_EQ(texts(visibleButtons(view)), "Continue in your browser… | Cancel");
  EXPECT_FALSE(view.signInButton().is_sensitive());
  EXPECT_TRUE(view.signInButton().busy());
  // While busy, the button's accessible name tells what it waits for, since its visible text
  // changes.
  EXPECT_EQ(view.signInButton().get_accessible()->get_name(), "Waiting for browser sign-in");
  EXPECT_TRUE(showsLabel(view, "Finish signing in in the browser window. You'll come right back here."));
  session.screenshot("welcome-waiting");
  // The button is insensitive now, so this click must not start a second session.
  view.signInButton().clicked();
  EXPECT_EQ(app.browser.made.size(), 1u) << "a second sign-in while one runs";

  view.cancelButton().clicked();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return !view.content().showCancel; }, "Cancel goes"));
  EXPECT_EQ(texts(visibleButtons(view)), "Sign in with browser ↗");
  EXPECT_TRUE(view.signInButton().is_sensitive());
  // Cancel reaches the session that the first click created, counted once.
  EXPECT_EQ(app.browser.made.back().session->cancels, 1);

  // A sign-in that ends while another screen shows leaves Return to that screen.
  view.hide();
  other.show();
  other.grab_default();
  // The model's awaiting flag goes up and then down, with the loop drained after each change so
  // the view handles both. The end of a sign-in must not take the default back to the hidden
  // sign-in button.
  app.model->awaitingBrowser.set(true);
  test::drainMainLoop();
  app.model->awaitingBrowser.set(false);
  test::drainMainLoop();
  EXPECT_TRUE(other.has_default());
  // Both children are taken out before the box is destroyed, because each is a stack object of
  // this test.
  screens.remove(view);
  screens.remove(other);
}

// While a sign-out waits for the locked keyring, the screen unlocks it
// instead of starting a sign-in the unlock would end.
TEST_F(OnboardingViews, TheWelcomeScreenOffersUnlockWhileASignOutWaitsForTheKeyring) {
  test::FakeAppModel app(queue, *defaults);
  app.model->phase.set(AppPhase::welcome());
  Observable<SignOutState> signOut{queue, SignOutState{}};
  // The model follows this observable, so the later set() calls on it reach the view through the
  // model.
  app.model->followSignOut(signOut);
  app.model->keyring.set(KeyringState::locked);
  signOut.set(SignOutState::of(SignOutState::Kind::keyringLocked, "locked"));
  // The view is built after the keyring and sign-out states are set, so it must pick them up from
  // the start.
  WelcomeView view(app.model, *theme);
  ScreenWindow screen(view);
  ASSERT_TRUE(test::runMainLoopUntil([&] { return texts(visibleButtons(view)) == "Unlock…"; }, "Unlock… shows"));
  EXPECT_TRUE(showsLabel(view, std::string(kWelcomeUnlockHint)));

  // The same button now runs the unlock: one unlock on the runner fake, and no browser session.
  view.signInButton().clicked();
  test::drainMainLoop();
  EXPECT_EQ(app.runner->unlocks, 1);
  EXPECT_TRUE(app.browser.made.empty());

  // While unlocking, the button turns insensitive rather than offering a second prompt.
  app.model->keyring.set(KeyringState::unlocking);
  ASSERT_TRUE(test::runMainLoopUntil([&] { return !view.signInButton().is_sensitive(); }, "the button waits"));
  // Once the sign-out finishes, the screen goes back to the browser sign-in.
  signOut.set(SignOutState::signedOut(true));
  ASSERT_TRUE(
      test::runMainLoopUntil([&] { return texts(visibleButtons(view)) == "Sign in with browser ↗"; }, "sign-in again"));
}

// What a symbol drew inside its allocation of a window's image: the box of
// the pixels that differ from the window's background, and the colour of the
// one that differs most (a fully covered pixel of the icon).
struct SymbolInk {
  // Width and height stay 0 when no pixel in the area differs enough from the background.
  int width = 0;
  int height = 0;
  Gdk::RGBA strongest;
};

// Scans only the image's allocation inside the snapshot; pixels outside it belong to the other
// symbols.
SymbolInk inkOf(const Glib::RefPtr<Gdk::Pixbuf>& shot, const Gtk::Allocation& area) {
  const int channels = shot->get_n_channels();
  // Address of pixel (x, y): rows are rowstride bytes apart, and pixels are channels bytes apart
  // (3 or 4). Only the first three bytes are read.
  const auto pixel = [&](int x, int y) { return shot->get_pixels() + y * shot->get_rowstride() + x * channels; };
  // The window's corner lies outside every symbol.
  const guint8* background = pixel(0, 0);
  // Left and top start past the far edge and right and bottom at -1, so the first ink pixel sets
  // all four bounds.
  int left = area.get_width(), top = area.get_height(), right = -1, bottom = -1, strongest = 0;
  SymbolInk ink;
  for (int y = 0; y < area.get_height(); ++y) {
    for (int x = 0; x < area.get_width(); ++x) {
      const guint8* at = pixel(area.get_x() + x, area.get_y() + y);
      // The difference is the sum over red, green and blue. For example, 10 per channel gives 30
      // and counts as ink; 7 per channel gives 21 and is skipped as background.
      const int distance =
          std::abs(at[0] - background[0]) + std::abs(at[1] - background[1]) + std::abs(at[2] - background[2]);
      if (distance < 24) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      // A strict comparison keeps the first pixel found among equally strong ones.
      if (distance > strongest) {
        strongest = distance;
        ink.strongest.set_rgba(at[0] / 255.0, at[1] / 255.0, at[2] / 255.0);
      }
    }
  }
  // right stays -1 only when no pixel was ink. Ink spanning x 3..14 and y 0..10 gives width 12 and
  // height 11.
  if (right >= 0) ink = {right - left + 1, bottom - top + 1, ink.strongest};
  return ink;
}

// Looks for librsvg in this process's memory mappings; each line of /proc/self/maps names a mapped
// file.
bool svgRendererLoaded() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("librsvg") != std::string::npos) return true;
  }
  return false;
}

// The symbols of the welcome screen and the setup guide at the sizes they
// use, in one palette's light variant and then another's dark one: each
// keeps its size and takes its class's colour again when the look changes. With a theme that
// has raster images of them (Adwaita), none loads the SVG renderer.
TEST_F(OnboardingViews, SymbolsKeepTheirSizeAndTakeThePalettesColours) {
  // The renderer stays loaded once any test of the process loaded it: only
  // a process it was not in yet tells whether these symbols load it.
  const bool svgRendererWasLoaded = svgRendererLoaded();
  struct Case {
    const char* symbol;
    int pixels;
    const char* styleClass;
    // Each class is matched to the name of a colour defined in the style sheet; lookup_color reads
    // that colour back from the image's style context.
    const char* color;  // the sheet's colour the class names
  };
  const Case cases[] = {
      {"sparkles", 18, "bv-ob-tint", "bv_tint"},
      {"exclamationmark.circle.fill", 13, "bv-ob-rust", "bv_rust"},
      {"checkmark", 11, "bv-ob-sage", "bv_sage"},
      {"xmark", 11, "bv-ob-rust", "bv_rust"},
      {"laptopcomputer.and.arrow.down", 44, "bv-ob-tint", "bv_tint"},
      {"checkmark.seal.fill", 54, "bv-ob-sage", "bv_sage"},
  };
  // The app's style sheet must be installed before the images are made, so their classes have
  // colours to take.
  installAppStyle();
  // An offscreen window can be read back with get_pixbuf without depending on a window position on
  // the screen.
  Gtk::OffscreenWindow window;
  Gtk::Box row(Gtk::ORIENTATION_HORIZONTAL, 12);
  // The border keeps every symbol away from pixel (0, 0), which inkOf takes as the background.
  row.set_border_width(10);
  std::vector<SymbolImage*> images;
  for (const Case& c : cases) {
    images.push_back(onboardingSymbol(c.symbol, c.pixels, {c.styleClass}));
    // Start alignment keeps each image at its own height instead of stretching it to the row's
    // tallest symbol (54).
    images.back()->set_valign(Gtk::ALIGN_START);
    row.pack_start(*images.back(), Gtk::PACK_SHRINK);
  }
  window.add(row);
  window.show_all();

  std::map<std::string, std::set<std::string>> colorsSeen;
  // The second look changes both the palette and the mode, so each class's colour is expected to
  // change between the two passes.
  for (const auto& [palette, dark] : {std::pair{ThemePaletteID::grove, false}, {ThemePaletteID::glacier, true}}) {
    const auto colors = ThemePalettes::colors(palette, dark);
    styler.applyLook(
        resolveThemeLook(ThemeAppearance::make(palette, dark, false, colors.stage, colors.window, colors.accent, {}),
                         dark ? ThemeModePreference::dark : ThemeModePreference::light, false));
    // The snapshot is taken only after a repaint in the new look; without the wait it could still
    // show the old colours.
    ASSERT_TRUE(test::runMainLoopUntilPainted(window, "the symbols are drawn in the new look"));
    const auto shot = window.get_pixbuf();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      const std::string name = std::string(c.symbol) + (dark ? " (dark)" : " (light)");
      int width = 0, height = 0, unused = 0;
      // The natural sizes are checked, which must equal the requested pixel size in both looks.
      images[i]->get_preferred_width(unused, width);
      images[i]->get_preferred_height(unused, height);
      EXPECT_EQ(width, c.pixels) << name;
      EXPECT_EQ(height, c.pixels) << name;
      const SymbolInk ink = inkOf(shot, images[i]->get_allocation());
      EXPECT_LE(ink.width, c.pixels) << name;
      // At least half of the size must be covered: an 11-pixel check mark must span at least 5
      // pixels in each direction.
      EXPECT_GE(ink.width, c.pixels / 2) << name << " drew (almost) nothing";
      EXPECT_GE(ink.height, c.pixels / 2) << name << " drew (almost) nothing";
      Gdk::RGBA expected;
      ASSERT_TRUE(images[i]->get_style_context()->lookup_color(c.color, expected)) << c.color;
      colorsSeen[c.color].insert(expected.to_string());
      // Each channel may be off by up to 0.06, about 15 of 255.
      for (double channel :
           {ink.strongest.get_red() - expected.get_red(), ink.strongest.get_green() - expected.get_green(),
            ink.strongest.get_blue() - expected.get_blue()}) {
        EXPECT_NEAR(channel, 0, 0.06) << name << ": drawn " << ink.strongest.to_string() << ", " << c.color << " is "
                                      << expected.to_string();
      }
    }
  }
  // Otherwise the switch could not catch a symbol that kept its old colour.
  EXPECT_EQ(colorsSeen["bv_tint"].size(), 2u);

  // The renderer check runs only when it was not already loaded and the theme has a non-SVG icon
  // at this size; otherwise loading it would be expected.
  if (!svgRendererWasLoaded &&
      Gtk::IconTheme::get_default()->lookup_icon(iconNameForSymbol("sparkles"), 18, Gtk::ICON_LOOKUP_NO_SVG)) {
    EXPECT_FALSE(svgRendererLoaded());
  }
  // Takes the row out of the window, since both are stack objects of this test.
  window.remove();
}

class WizardViews : public OnboardingViews {
 protected:
  // An empty card factory means the guide has no card on its fourth step.
  std::unique_ptr<SetupWizard> makeWizard(ChromeSetupCardFactory card = {}) {
    auto wizard = std::make_unique<SetupWizard>(sessionFake, runnerFake, queue, *theme, std::move(card));
    return wizard;
  }
  // Lets the guide take in what changed and finish fading to it.
  void settle(SetupWizard& wizard) {
    // Draining first lets queued model changes reach the guide before the fade check starts.
    test::drainMainLoop();
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
          bool fading = false;
          collect(wizard, [&](Gtk::Widget& widget) {
            // The guide is settled when no Gtk::Stack in it is mid-transition. Until then page()
            // could still return the outgoing step.
            if (auto* stack = dynamic_cast<Gtk::Stack*>(&widget)) fading = fading || stack->get_transition_running();
          });
          return !fading;
        },
        "the guide finishes fading to its step"));
  }
  void click(SetupWizard& wizard, const std::string& text) {
    Gtk::Button* button = findButton(*wizard.page(), text);
    // ASSERT in this helper only returns from the helper; the test body continues after a failure
    // here.
    ASSERT_NE(button, nullptr) << "no button \"" << text << "\" among " << texts(visibleButtons(*wizard.page()));
    ASSERT_TRUE(button->is_sensitive()) << text;
    button->clicked();
    settle(wizard);
  }

  // Both fakes post their changes to the fixture's queue, which the GTK main loop runs.
  std::shared_ptr<test::FakeWizardSession> sessionFake = std::make_shared<test::FakeWizardSession>(queue);
  std::shared_ptr<test::FakeWizardRunner> runnerFake = std::make_shared<test::FakeWizardRunner>(queue);
};

TEST_F(WizardViews, EachStepOnScreen) {
  sessionFake->slug.set("acme");
  sessionFake->current = "acme";
  int cardsMade = 0;
  // Counts how often the guide asks for a card, so the test can check the card is not rebuilt.
  auto wizard = makeWizard([&] {
    ++cardsMade;
    return std::make_unique<Gtk::Label>("Chrome card stand-in");
  });
  ScreenWindow screen(*wizard);
  EXPECT_EQ(wizard->dots().get_accessible()->get_name(), "Step 1 of 5, Welcome");
  EXPECT_EQ(texts(visibleButtons(*wizard->page())), "Get started | Skip setup");
  session.screenshot("wizard-1-welcome");

  click(*wizard, "Get started");
  EXPECT_EQ(wizard->dots().get_accessible()->get_name(), "Step 2 of 5, This computer");
  EXPECT_EQ(texts(visibleButtons(*wizard->page())),
            "Use this computer (recommended) | Back | Continue without pairing");
  session.screenshot("wizard-2-this-mac");

  click(*wizard, "Use this computer (recommended)");
  // Pairing starts with the workspace slug the session fake holds.
  EXPECT_EQ(sessionFake->pairingStarts, std::vector<std::string>{"acme"});
  sessionFake->phase.set(PairingPhase::prompting());
  settle(*wizard);
  // Steps are counted from 0: index 2 is the third step, "Step 3 of 5". The prompting phase must
  // keep the guide on it.
  EXPECT_EQ(wizard->model().step(), 2);
  EXPECT_TRUE(showsLabel(*wizard->page(), "Waiting for approval in your browser…"));
  EXPECT_TRUE(showsLabel(*wizard->page(), "Approve this computer in the browser."));
  EXPECT_EQ(texts(visibleButtons(*wizard->page())), "Cancel browser approval");
  // Only the first three rows have a detail; the others show none, not an empty line.
  EXPECT_EQ(shownWithClass(*wizard->page(), "bv-step-detail"), 3);
  session.screenshot("wizard-3-set-up-approval");

  click(*wizard, "Cancel browser approval");
  EXPECT_EQ(sessionFake->approvalCancels, 1);
  sessionFake->phase.set(PairingPhase::failed("Browser approval was cancelled.", true));
  settle(*wizard);
  EXPECT_TRUE(showsLabel(*wizard->page(), "Browser approval was cancelled."));
  EXPECT_EQ(texts(visibleButtons(*wizard->page())), "Try again | Back");
  session.screenshot("wizard-3-set-up-failed");

  click(*wizard, "Try again");
  EXPECT_EQ(sessionFake->pairingStarts.size(), 2u);
  sessionFake->phase.set(PairingPhase::paired());
  // Paired, with the runner stopped, the guide still shows it connecting and does not yet show the
  // ready state.
  runnerFake->pairWith("acme", RunnerStatus::stopped);
  settle(*wizard);
  EXPECT_TRUE(showsLabel(*wizard->page(), "Connecting this computer to Brivanta…"));
  EXPECT_EQ(texts(visibleButtons(*wizard->page())), "Back | Open my workspace");
  // An idle runner is what turns the step to "This computer is ready".
  runnerFake->runnerStatus.set(RunnerStatus::idle);
  settle(*wizard);
  EXPECT_TRUE(showsLabel(*wizard->page(), "This computer is ready"));
  EXPECT_EQ(texts(visibleButtons(*wizard->page())), "Continue");
  session.screenshot("wizard-3-set-up-ready");

  click(*wizard, "Continue");
  EXPECT_EQ(wizard->dots().get_accessible()->get_name(), "Step 4 of 5, Chrome");
  EXPECT_TRUE(showsLabel(*wizard->page(), "Chrome card stand-in"));
  // The card keeps its state while the runner changes under the step.
  runnerFake->runnerStatus.set(RunnerStatus::working);
  settle(*wizard);
  // A runner change on the fourth step must not make a second card.
  EXPECT_EQ(cardsMade, 1);
  session.screenshot("wizard-4-chrome");

  click(*wizard, "Continue");
  EXPECT_TRUE(showsLabel(*wizard->page(), "Pause this computer from Brivanta’s tray icon."));
  session.screenshot("wizard-5-ready");
  click(*wizard, "Open my workspace");
  EXPECT_EQ(sessionFake->completions, 1);
  EXPECT_EQ(texts(visibleButtons(*wizard->page())), "Opening workspace…");
  // After completion, the last button stays busy and insensitive.
  EXPECT_FALSE(findButton(*wizard->page(), "Opening workspace…")->is_sensitive());
}

TEST_F(WizardViews, WithoutACardTheChromeStepShowsItsTexts) {
  // No card factory; step index 3 is the fourth step.
  auto wizard = makeWizard();
  ScreenWindow screen(*wizard);
  wizard->model().goToStep(3);
  settle(*wizard);
  EXPECT_TRUE(showsLabel(*wizard->page(), "Bring numbers in from Chrome"));
  EXPECT_EQ(texts(visibleButtons(*wizard->page())), "Continue");
  session.screenshot("wizard-4-chrome-without-card");
}

// No slug is set, so there is no workspace to pair with: no pairing starts, and the step still
// offers Back.
TEST_F(WizardViews, UseThisMacWithoutAWorkspaceStillOffersAWayBack) {
  auto wizard = makeWizard();
  ScreenWindow screen(*wizard);
  click(*wizard, "Get started");
  click(*wizard, "Use this computer (recommended)");
  EXPECT_TRUE(sessionFake->pairingStarts.empty());
  EXPECT_EQ(texts(visibleButtons(*wizard->page())), "Back | Open my workspace");
  click(*wizard, "Back");
  // Back returns to index 1, the "This computer" step.
  EXPECT_EQ(wizard->model().step(), 1);
}

// A locked keyring may hold this computer's pairing: "Unlock…" in place of
// pairing, busy while its prompt may be open.
TEST_F(WizardViews, WhileTheKeyringIsLockedTheGuideOffersToUnlockIt) {
  sessionFake->slug.set("acme");
  sessionFake->current = "acme";
  // The keyring is locked before the guide is made, so the second step shows the unlock line from
  // its first paint.
  sessionFake->keyringState.set(KeyringState::locked);
  auto wizard = makeWizard();
  ScreenWindow screen(*wizard);
  click(*wizard, "Get started");
  EXPECT_TRUE(showsLabel(*wizard->page(), std::string(kKeyringLockedLine)));
  EXPECT_EQ(texts(visibleButtons(*wizard->page())), "Unlock… | Back | Continue without pairing");
  session.screenshot("wizard-2-keyring-locked");
  click(*wizard, "Unlock…");
  // Unlock goes to the session fake, and pairing does not start.
  EXPECT_EQ(sessionFake->unlocks, 1);
  EXPECT_TRUE(sessionFake->pairingStarts.empty());
  sessionFake->keyringState.set(KeyringState::unlocking);
  settle(*wizard);
  EXPECT_TRUE(showsLabel(*wizard->page(), std::string(kKeyringUnlockingLine)));
  // While unlocking, the button stays on the page but cannot be pressed.
  EXPECT_FALSE(findButton(*wizard->page(), "Unlock…")->is_sensitive());
}

TEST_F(WizardViews, ALongWorkspaceNameOrFailureWrapsInsideTheGuide) {
  sessionFake->slug.set("acme");
  // A 300-character slug, already paired with an idle runner, makes the second step show the
  // paired line.
  runnerFake->pairWith(std::string(300, 'w'), RunnerStatus::idle);
  auto wizard = makeWizard();
  ScreenWindow screen(*wizard);
  click(*wizard, "Get started");
  EXPECT_TRUE(showsLabel(*wizard->page(), "This computer is already paired with “" + std::string(300, 'w') + "”."));
  // The page must wrap the long text and stay within 700 pixels wide.
  EXPECT_LE(wizard->page()->get_allocated_width(), 700);
  // Unpairs the runner, so a step index 2 showing the 400-character failure is reached instead of
  // the paired state.
  runnerFake->paired.set(false);
  runnerFake->slug.set(std::nullopt);
  sessionFake->phase.set(PairingPhase::failed(std::string(400, 'x'), true));
  wizard->model().goToStep(2);
  settle(*wizard);
  EXPECT_TRUE(showsLabel(*wizard->page(), std::string(400, 'x')));
  EXPECT_LE(wizard->page()->get_allocated_width(), 700);
  // The window must not grow past its default width of 1120.
  EXPECT_LE(screen.window.get_allocated_width(), 1120);
  session.screenshot("wizard-long-texts");
}

TEST_F(OnboardingViews, FromTheFirstStepThroughPairingToReadyAgainstTheServer) {
  test::ReferenceServer server;
  // The controller talks to the reference server, with its state kept in the test's defaults.
  auto controller = test::serverController(server, queue, *defaults);
  ThreadedBackgroundWork background{"test-work"};
  // The fake app model gets the server's origin, the controller and a background worker, so real
  // pairing requests run off the main loop.
  test::FakeAppModel app(queue, *defaults, server.origin(), controller, &background);
  auto& model = app.model;
  auto& browser = app.browser;
  // Signed in to the workspace; the app has asked once before, so the
  // guide starts at its first step rather than pairing by itself.
  test::signInWithoutPairing(app, *defaults, server.origin(), "acme");
  ASSERT_TRUE(model->showMacSetup.get());

  // The factory returns a generic widget; the cast fails with std::bad_cast if it is not a
  // SetupWizard.
  auto made = setupWizardFactory(model, controller, queue, *theme, {})();
  auto& wizard = dynamic_cast<SetupWizard&>(*made);
  ScreenWindow screen(wizard);
  // Unlike the fixture's click, this waits until the button exists and is sensitive, since the
  // server answers asynchronously.
  const auto click = [&](const std::string& text) {
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
          auto* button = findButton(*wizard.page(), text);
          return button && button->is_sensitive();
        },
        "the button can be clicked"))
        << "no button \"" << text << "\" among " << texts(visibleButtons(*wizard.page()));
    findButton(*wizard.page(), text)->clicked();
  };

  click("Get started");
  click("Use this computer (recommended)");
  ASSERT_TRUE(test::runMainLoopUntil([&] { return !browser.made.empty(); }, "a browser session starts"));
  ASSERT_TRUE(test::runMainLoopUntil(
      [&] { return showsLabel(*wizard.page(), "Waiting for approval in your browser…"); }, "the guide waits"));
  // The reference server approves the pairing URL that the browser fake was given, and returns the
  // callback. Passing it to completion finishes the sign-in.
  const std::string callback = test::approveInBrowser(browser.made.back().url);
  browser.made.back().completion(callback, std::nullopt);

  ASSERT_TRUE(test::runMainLoopUntil([&] { return showsLabel(*wizard.page(), "This computer is ready"); },
                                     "the guide says this computer is ready"))
      << "pairing " << static_cast<int>(model->pairingPhase.get().kind) << ", runner " << controller->statusText();
  EXPECT_EQ(controller->pairedWorkspaceSlug().get(), "acme");
  EXPECT_EQ(texts(visibleButtons(*wizard.page())), "Continue");
  session.screenshot("wizard-paired-against-server");
  click("Continue");
  ASSERT_TRUE(test::runMainLoopUntil([&] { return showsLabel(*wizard.page(), "Bring numbers in from Chrome"); },
                                     "the Chrome step shows"));
  click("Continue");
  ASSERT_TRUE(test::runMainLoopUntil(
      [&] { return showsLabel(*wizard.page(), "Pause this computer from Brivanta’s tray icon."); },
      "the last step shows"));
  click("Open my workspace");
  // Finishing the last step clears showMacSetup on the model.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return !model->showMacSetup.get(); }, "the guide is closed"));

  // Released in order: the guide, then the model it watches, then the controller. The locals
  // declared earlier, including the server, go afterwards.
  made.reset();
  model.reset();
  controller.reset();
}

}  // namespace
}  // namespace bv
