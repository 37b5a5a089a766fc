/*
 * Runs the app's brand widgets in a live GTK session: the busy button, the self-drawn spinner,
 * accessible step rows, the breathing icon mark, and the app-icon picker with its window icons. It
 * ends with screenshots of the whole kit in every palette. The fixture gives each test a Defaults
 * file in the scratch folder, a GLib main queue, and an AppThemeStore built on them. Layout,
 * styling and icon changes land on later main-loop turns, so tests run the loop until a condition
 * holds or a frame is painted.
 */
#include <filesystem>
#include <vector>

#include "app/model/shell/app_theme_store.h"
#include "app/settings/views/app_icon_picker.h"
#include "app/settings/views/gtk_app_icon_applier.h"
#include "app/settings/views/step_row.h"
#include "core/json/enum_table.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "support/gui/gtk_fixture.h"
#include "theme/theme_palettes.h"
#include "ui/app_icon_mark.h"
#include "ui/brand_backdrop.h"
#include "ui/brand_buttons.h"
#include "ui/busy_spinner.h"
#include "ui/gtk_theme_styler.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// The folder of shipped icon images, taken from the BV_APP_ICON_FOLDER macro.
const std::filesystem::path kIcons = BV_APP_ICON_FOLDER;

// The red channel of the tile's colour near its lower right corner, in the
// largest image of a window icon list.
int tileRed(const std::vector<Glib::RefPtr<Gdk::Pixbuf>>& icons) {
  Glib::RefPtr<Gdk::Pixbuf> largest;
  for (const auto& icon : icons) {
    // Keeps the widest image. A tie keeps the earlier one.
    if (!largest || icon->get_width() > largest->get_width()) largest = icon;
  }
  // Row and column are both taken at 4/5 of the width, for example 204 in a 256-pixel image. The
  // first byte of a GdkPixbuf RGB pixel is its red channel.
  const int at = largest->get_width() * 4 / 5;
  return largest->get_pixels()[at * largest->get_rowstride() + at * largest->get_n_channels()];
}

class BrandViews : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    defaults = std::make_unique<Defaults>(scratch.path() / "defaults.json", &queue);
    // The store is built on *defaults, so it must come after it.
    theme = std::make_unique<AppThemeStore>(*defaults, queue);
  }
  void TearDown() override {
    // Destruction runs in reverse of SetUp, so the store goes before the Defaults it was built on.
    theme.reset();
    defaults.reset();
  }

  GLibMainQueue queue;
  std::unique_ptr<Defaults> defaults;
  std::unique_ptr<AppThemeStore> theme;
};

TEST_F(BrandViews, ABusyButtonShowsItsSpinnerAndStillTakesClicks) {
  GtkThemeStyler styler;
  theme->setStyling(&styler);
  Gtk::Window window;
  BrandButton button("Continue");
  window.add(button);
  window.show_all();
  // Sizes exist only after a layout pass, so the loop runs until the width is set. 280 by 46 is
  // the least the test accepts.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return button.get_allocated_width() >= 280; }, "the button is laid out"));
  int clicks = 0;
  button.signal_clicked().connect([&] { ++clicks; });
  EXPECT_GE(button.get_allocated_width(), 280);
  EXPECT_GE(button.get_allocated_height(), 46);

  button.setBusy(true);
  // The test waits for the class instead of reading it at once, since styling may settle on a
  // later loop turn.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return button.get_style_context()->has_class("bv-busy"); },
                                     "the button shows it is busy"));
  EXPECT_TRUE(button.get_style_context()->has_class("bv-busy"));
  // Busy leaves the button sensitive, so a click made while busy still reaches the handler.
  EXPECT_TRUE(button.is_sensitive());
  button.clicked();
  EXPECT_EQ(clicks, 1);
  button.setBusy(false);
  // Clearing busy is checked without running the loop: the class must be gone as soon as setBusy
  // returns.
  EXPECT_FALSE(button.get_style_context()->has_class("bv-busy"));

  // The pointing hand lives on the button's own input window.
  GdkWindow* input = gtk_button_get_event_window(button.gobj());
  ASSERT_NE(input, nullptr);
  EXPECT_NE(gdk_window_get_cursor(input), nullptr);
}

// The spinner is drawn by the app: started, it shows an arc in its style's
// colour; stopped (or never started), nothing.
TEST_F(BrandViews, ASpinnerShowsItsArcInItsColourOnlyWhileStarted) {
  auto css = Gtk::CssProvider::create();
  css->load_from_data(".bv-spinner { color: #ff0000; }");
  // Application priority lets this red override the theme's colour. The provider applies to the
  // whole screen, so it is removed at the end of the test.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  const auto redPixels = [](const Glib::RefPtr<Gdk::Pixbuf>& image) {
    int count = 0;
    for (int y = 0; y < image->get_height(); ++y) {
      const guint8* row = image->get_pixels() + y * image->get_rowstride();
      for (int x = 0; x < image->get_width(); ++x) {
        const guint8* pixel = row + x * image->get_n_channels();
        // Only strongly red pixels count: red above 180, and green and blue both below 80.
        if (pixel[0] > 180 && pixel[1] < 80 && pixel[2] < 80) ++count;
      }
    }
    return count;
  };
  struct Case {
    const char* name;
    std::vector<bool> starts;  // start (true) or stop (false), in order
    bool drawn;
  };
  const Case cases[] = {
      {"never started", {}, false},
      {"started", {true}, true},
      {"started twice", {true, true}, true},
      {"started, then stopped", {true, false}, false},
      {"stopped, then started again", {true, false, true}, true},
  };
  for (const Case& c : cases) {
    // A fresh offscreen window and spinner are made for each case, so one start and stop sequence
    // cannot affect the next. get_pixbuf reads back what was painted.
    Gtk::OffscreenWindow window;
    BusySpinner spinner(24);
    window.add(spinner);
    window.show_all();
    for (bool start : c.starts) start ? spinner.start() : spinner.stop();
    ASSERT_TRUE(test::runMainLoopUntilPainted(window, "the spinner is drawn")) << c.name;
    EXPECT_EQ(spinner.active(), c.drawn) << c.name;
    const int red = redPixels(window.get_pixbuf());
    if (c.drawn) {
      // More than 20 red pixels counts as an arc. An idle spinner must leave none at all.
      EXPECT_GT(red, 20) << c.name;
    } else {
      EXPECT_EQ(red, 0) << c.name;
    }
  }
  Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), css);
}

TEST_F(BrandViews, StepRowsReadAsOneElement) {
  StepRow done("Link", StepRowState::done, std::string("Signed in as Ada"));
  // The accessible name joins title and state in the same form that stepRowAccessibleLabel
  // produces, and the detail text becomes the description.
  EXPECT_EQ(std::string(done.get_accessible()->get_name()), "Link, done");
  EXPECT_EQ(std::string(done.get_accessible()->get_description()), "Signed in as Ada");
  StepRow pending("Pair", StepRowState::pending);
  EXPECT_EQ(std::string(pending.get_accessible()->get_name()), "Pair, pending");
  EXPECT_EQ(std::string(pending.get_accessible()->get_description()), "");
  // update changes the state of the existing row, and the accessible name follows it.
  pending.update("Pair", StepRowState::failed, std::nullopt);
  EXPECT_EQ(std::string(pending.get_accessible()->get_name()), "Pair, failed");
}

TEST_F(BrandViews, ABreathingMarkIsStillWhenTheDesktopAsksForLessMotion) {
  Gtk::Window window;
  Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
  // The third argument is the only difference between the two marks: one may breathe and the other
  // must not.
  AppIconMark breathing(*theme, 96, true);
  AppIconMark still(*theme, 96, false);
  box.pack_start(breathing);
  box.pack_start(still);
  window.add(box);
  // Animations are switched on before showing, so only the third argument keeps the still mark at
  // 0.
  Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
  window.show_all();
  EXPECT_TRUE(test::runMainLoopUntil([&] { return breathing.pulse() > 0.05; }, "the mark breathes"));
  EXPECT_EQ(still.pulse(), 0);

  window.hide();
  Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
  window.show_all();
  // On purpose: a mark that breathed would have moved within this stretch.
  test::runMainLoopFor(600ms);
  EXPECT_EQ(breathing.pulse(), 0);
}

TEST_F(BrandViews, ThePickerChoosesAndPutsTheIconOnTheWindows) {
  // Every variant's image but sage's.
  const auto folder = scratch.path() / "AppIcons";
  std::filesystem::create_directories(folder);
  for (const auto& variant : AppIconStore::variants()) {
    if (variant.id != "sage")
      std::filesystem::copy_file(kIcons / (variant.id + ".png"), folder / (variant.id + ".png"));
  }
  GtkAppIconApplier applier(folder / "terracotta.png");
  int applied = 0;
  // The counter goes up once per finished apply. Each wait below expects exactly one more apply
  // per choice.
  applier.onApplied([&] { ++applied; });
  AppIconStore icons(*defaults, queue, folder, applier);
  icons.apply();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return applied == 1; }, "the icon is applied"));
  // Captured while terracotta is the selection, as the active cell confirms below, to compare its
  // tile with the black one later.
  const auto ownIcon = Gtk::Window::get_default_icon_list();
  ASSERT_FALSE(ownIcon.empty());

  Gtk::Window window;
  AppIconPicker picker(icons, *theme);
  window.add(picker);
  window.show_all();
  // Runs pending main-loop work so the picker's cells exist and show their state before they are
  // read.
  test::drainMainLoop();
  for (const auto& variant : AppIconStore::variants()) {
    ASSERT_NE(picker.cell(variant.id), nullptr);
    EXPECT_EQ(std::string(picker.cell(variant.id)->get_accessible()->get_name()), variant.label + " app icon");
  }
  EXPECT_TRUE(picker.cell("terracotta")->get_active());

  picker.cell("black")->clicked();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return applied == 2; }, "the black icon is applied"));
  EXPECT_EQ(icons.selected(), "black");
  EXPECT_EQ(defaults->string(AppIconStore::kSelectedKey), "black");
  EXPECT_TRUE(picker.cell("black")->get_active());
  EXPECT_FALSE(picker.cell("terracotta")->get_active());
  const auto black = Gtk::Window::get_default_icon_list();
  ASSERT_FALSE(black.empty());
  // The black tile's red channel is under 80 and terracotta's is over 150, so one sample tells the
  // two apart.
  EXPECT_LT(tileRed(black), 80) << "the black tile";
  EXPECT_GT(tileRed(ownIcon), 150) << "the terracotta tile";
  // A window open before the choice, as the main window is, takes it too.
  const auto onWindow = window.get_icon_list();
  ASSERT_FALSE(onWindow.empty());
  EXPECT_LT(tileRed(onWindow), 80) << "the open window's tile";

  // Sage has no image: it is stored, and the windows show the app's own icon.
  picker.cell("sage")->clicked();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return applied == 3; }, "the sage choice is applied"));
  EXPECT_EQ(defaults->string(AppIconStore::kSelectedKey), "sage");
  session.screenshot("app-icon-picker");

  // Opening the picker again, as reopening the settings window does, keeps
  // the choice whichever cell it is.
  for (const char* id : {"sage", "rust", "black"}) {
    // choose stores the id. A newly built picker must then show that cell active, which the loop
    // below waits for.
    icons.choose(id);
    AppIconPicker reopened(icons, *theme);
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return defaults->string(AppIconStore::kSelectedKey) == id && reopened.cell(id)->get_active(); },
        "the reopened picker shows the choice"))
        << id;
    EXPECT_EQ(defaults->string(AppIconStore::kSelectedKey), id);
    EXPECT_TRUE(reopened.cell(id)->get_active()) << id;
  }
}

// The brand kit in each palette and variant, for a person to look at.
TEST_F(BrandViews, TheBrandKitInEveryPalette) {
  GtkThemeStyler styler;
  theme->setStyling(&styler);
  GtkAppIconApplier applier(kIcons / "terracotta.png");
  AppIconStore icons(*defaults, queue, kIcons, applier);
  icons.apply();

  Gtk::Window window;
  window.set_default_size(720, 640);
  window.move(0, 0);
  BrandBackdrop backdrop(*theme);
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL, 14);
  column.set_halign(Gtk::ALIGN_CENTER);
  column.set_valign(Gtk::ALIGN_CENTER);
  AppIconMark mark(*theme, 88, false);
  Gtk::Label title("Set up this computer");
  title.get_style_context()->add_class("bv-step-title");
  BrandButton primary("Continue");
  BrandButton busy("Pairing…");
  // Set busy before showing, so the kit shows an idle and a busy button side by side.
  busy.setBusy(true);
  QuietButton quiet("Not now");
  quiet.set_halign(Gtk::ALIGN_CENTER);
  StepRow done("Sign in", StepRowState::done, std::string("Signed in"));
  StepRow active("Pair this computer", StepRowState::active);
  StepRow pending("Allow folders", StepRowState::pending);
  StepRow failed("Chrome captures", StepRowState::failed, std::string("Chrome is not installed."));
  AppIconPicker picker(icons, *theme);
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&mark, &title, &primary, &busy, &quiet, &done, &active,
                                                                 &pending, &failed, &picker}) {
    // PACK_SHRINK keeps each widget at its natural size within the centred column.
    column.pack_start(*widget, Gtk::PACK_SHRINK);
  }
  backdrop.add(column);
  window.add(backdrop);
  window.show_all();

  // Every window shares the look, whichever the shell names.
  struct : ShellWindow {
    // present and hide do nothing. The object only gives applyAppearance a window to name.
    void present() override {}
    void hide() override {}
  } anyWindow;
  // A light preference with no appearance saved gives the plain light look for the first
  // screenshot.
  theme->saveModePreference(ThemeModePreference::light);
  ASSERT_TRUE(test::runMainLoopUntilPainted(window, "the brand kit is drawn"));
  session.screenshot("brand-plain-light");
  for (bool dark : {false, true}) {
    for (ThemePaletteID palette : ThemePalettes::kAll) {
      const auto colors = ThemePalettes::colors(palette, dark);
      // Each palette uses its own table colours, so make succeeds. The mode matches the variant
      // being captured.
      theme->save(*ThemeAppearance::make(palette, dark, false, colors.stage, colors.window, colors.accent,
                                         dark ? ThemeModePreference::dark : ThemeModePreference::light));
      // save alone does not draw, so applyAppearance is needed before the paint is awaited.
      theme->applyAppearance(anyWindow);
      ASSERT_TRUE(test::runMainLoopUntilPainted(window, "the brand kit is drawn"));
      // Each name is "brand-" plus the palette's raw value from kThemePaletteIDRawValues, then
      // "-dark" or "-light".
      session.screenshot("brand-" + std::string(rawValue(palette, kThemePaletteIDRawValues)) +
                         (dark ? "-dark" : "-light"));
    }
  }
}

}  // namespace
}  // namespace bv
