// Screen capture in a headless Wayland session of the test's own (sway),
// through the real desktop portal and its wlroots backend: another program's
// text reaches the review window as rows, read by the reader program, and
// the app's own windows are left out of the shot. Without a
// portal the capture says why before and when it is asked for. GTK keeps its
// first display for the life of the process: one session per test process.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/settings/defaults.h"
#include "evidence/evidence_reader_process.h"
#include "evidence/local_evidence_center.h"
#include "evidence/local_file_error.h"
#include "evidence/screen_capture_center.h"
#include "evidence/views/evidence_review_window.h"
#include "platform/linux/display/own_windows_hidden.h"
#include "platform/linux/display/quiet_showing.h"
#include "platform/linux/display/undecorated_panel.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "platform/linux/portal/portal_screen_capture.h"
#include "support/dbus/dbus_test_bus.h"
#include "support/gtk/main_loop.h"
#include "support/temp_dir.h"
#include "support/wayland_session.h"
#include "ui/typing_out.h"

namespace bv::test {
namespace {

class PortalCapture : public testing::Test {
 protected:
  void start(WaylandSession::Portal portal) {
    session = std::make_unique<WaylandSession>(scratch.path(), bus.address(), portal);
    ::unsetenv("DISPLAY");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    for (const auto& [name, value] : session->environment()) ::setenv(name.c_str(), value.c_str(), 1);
    std::filesystem::create_directories(scratch.path() / "runtime");
    ::chmod((scratch.path() / "runtime").c_str(), 0700);
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(gtk_init_check(&argc, &argv)) << "no Wayland display at " << session->display() << session->log();
    Gtk::Main::init_gtkmm_internals();
    queue = std::make_unique<GLibMainQueue>();
    defaults = std::make_unique<Defaults>(scratch.path() / "defaults.json", queue.get());
    center = LocalEvidenceCenter::create(*queue, *defaults, nullptr, metric_number::DecimalMark::period);
    center->setWindowFactory([this](LocalEvidenceCenter& c) {
      auto made = std::make_unique<GtkEvidenceReviewWindow>(c);
      review = made.get();
      return made;
    });
  }
  // The platform's first answer on whether it can capture.
  std::optional<std::string> availability(ScreenCapturePlatform& platform) {
    bool answered = false;
    std::optional<std::string> reason;
    platform.checkAvailability([&](std::optional<std::string> r) {
      reason = std::move(r);
      answered = true;
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return answered; }, "the portal is asked about"));
    return reason;
  }

  TempDir scratch;
  DBusTestBus bus;
  std::unique_ptr<WaylandSession> session;
  std::unique_ptr<GLibMainQueue> queue;
  std::unique_ptr<Defaults> defaults;
  std::shared_ptr<LocalEvidenceCenter> center;
  GtkEvidenceReviewWindow* review = nullptr;
};

// Another program's window is read; the app's own windows, its main window
// and a panel over it, are out of the whole-screen shot, and back after it.
TEST_F(PortalCapture, AnotherProgramsTextReachesTheReviewWindowAndTheAppsOwnDoesNot) {
  start(WaylandSession::Portal::screenshot);
  const auto otherLog = scratch.path() / "other-program.log";
  const auto readFile = [](const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  ChildProcess other({"/usr/bin/python3", BV_OTHER_PROGRAM_WINDOW, "Signups dashboard", "Signups 42", "0", "0"},
                     session->environment(), std::nullopt, otherLog);
  ASSERT_TRUE(runMainLoopUntil([&] { return readFile(otherLog).find("SHOWN") != std::string::npos; },
                               "the other program's window is drawn"))
      << readFile(otherLog) << session->log();
  // The app's main window, and a panel of its own over it.
  Gtk::Window window;
  Gtk::Label text;
  text.set_markup("<span size='xx-large'>Refunds 17</span>");
  window.add(text);
  window.set_title("Brivanta");
  window.show_all();
  ASSERT_TRUE(runMainLoopUntilPainted(window, "the main window is drawn"));
  Gtk::Window panel;
  Gtk::Label panelText;
  panelText.set_markup("<span size='xx-large'>Visits 77</span>");
  panel.add(panelText);
  panel.set_title("Panel");
  panel.set_type_hint(Gdk::WINDOW_TYPE_HINT_UTILITY);
  panel.set_transient_for(window);
  panel.show_all();
  ASSERT_TRUE(runMainLoopUntilPainted(panel, "the panel is drawn"));

  PortalScreenCapture platform([&window] { return window.gobj(); });
  EXPECT_FALSE(PortalScreenCapture::desktopHasChooser("sway"));
  ASSERT_EQ(availability(platform), std::nullopt) << session->log();
  auto screen = ScreenCaptureCenter::create(
      *queue, platform,
      [](const ScreenShot& shot, std::stop_token stop) {
        return recognizeScreenText(EvidenceReaderProgram{BV_EVIDENCE_READER_PATH, {}, {}}, shot, stop);
      },
      center);
  EXPECT_FALSE(platform.picksTarget()) << "sway has no chooser: the whole screen is taken";
  screen->begin();
  EXPECT_EQ(screen->status().get(), screen_capture_texts::kTakingScreen);
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        const auto status = screen->status().get();
        return !center->queue().get().empty() ||
               (status && status != screen_capture_texts::kTakingScreen && status != screen_capture_texts::kReading);
      },
      "the portal's screenshot is read"))
      << screen->status().get().value_or("") << session->log();
  ASSERT_EQ(center->queue().get().size(), 1u) << screen->status().get().value_or("") << session->log();
  const auto item = center->queue().get().front();
  std::string read;
  for (const auto& field : item.fields) read += " [" + field.label + " " + field.valueText + "]";
  ASSERT_EQ(item.fields.size(), 1u) << "the app's own windows are not read; read:" << read;
  EXPECT_EQ(item.fields.front().label, "Signups");
  EXPECT_EQ(item.fields.front().valueText, "42");
  EXPECT_TRUE(
      runMainLoopUntil([&] { return window.get_visible() && panel.get_visible(); }, "the app's windows are back"));
  ASSERT_TRUE(runMainLoopUntil([&] { return review && review->get_visible() && review->editor(); },
                               "the review window shows the capture"));
  EXPECT_EQ(review->editor()->rows().front().label, "Signups");
  // The backend's picture in the shared temporary folder is gone once read.
  EXPECT_FALSE(std::filesystem::exists("/tmp/out.png"));
}

// Undecorated panels get no title bar from sway: they say they decorate
// themselves, and draw nothing of it. One that does not say so gets one.
TEST_F(PortalCapture, PanelsGetNoTitleBarFromTheCompositor) {
  start(WaylandSession::Portal::none);
  Gtk::Window main;
  main.set_title("Main");
  main.show();
  struct Panel {
    const char* title;
    bool kept;
    const char* border;
  };
  const Panel panels[] = {{"Kept panel", true, "csd"}, {"Plain panel", false, "normal"}};
  std::vector<std::unique_ptr<Gtk::Window>> windows;
  for (const auto& p : panels) {
    auto& panel = *windows.emplace_back(std::make_unique<Gtk::Window>());
    panel.set_title(p.title);
    panel.set_decorated(false);
    panel.set_type_hint(Gdk::WINDOW_TYPE_HINT_UTILITY);
    panel.set_transient_for(main);
    panel.set_default_size(200, 80);
    if (p.kept) keepPanelUndecorated(panel.gobj());
    panel.show_all();
    ASSERT_TRUE(runMainLoopUntilPainted(panel, "the panel is drawn"));
  }
  for (const auto& p : panels) {
    std::vector<WaylandSession::Window> shown;
    const auto found = [&] {
      shown = session->windows();
      return std::find_if(shown.begin(), shown.end(), [&](const auto& w) { return w.title == p.title; });
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return found() != shown.end(); }, "sway shows the panel")) << p.title;
    // Sway lists a window before it has settled its decoration (a busy
    // machine shows "none" first): wait for the border the panel should get.
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
          const auto w = found();
          return w != shown.end() && w->border == std::string(p.border);
        },
        "sway settles the panel's border"))
        << p.title;
    const auto window = found();
    ASSERT_NE(window, shown.end());
    EXPECT_TRUE(window->floating) << p.title;
    EXPECT_EQ(window->border, p.border) << p.title;
  }
  // The kept one draws an edge of its own instead of the compositor's.
  for (std::size_t i = 0; i < windows.size(); ++i) {
    EXPECT_EQ(windows[i]->get_style_context()->has_class(kUndecoratedPanelClass), panels[i].kept) << panels[i].title;
  }
}

// Sway gives a window the keyboard as it maps, whatever the client asks: the
// review for a file handed in by another program is not mapped until the
// user opens it; the review that comes back by itself gets the keyboard
// with nothing focused that typing changes, and Return confirms nothing,
// until the user opens it (a drop); when windows are unmapped for a whole-screen capture (sway
// didn't say where they stand), the window the user typed in gets the
// keyboard back, and the others come back with nothing focused.
TEST_F(PortalCapture, WindowsShownUnaskedGetTheKeyboardIntoNothingEditable) {
  start(WaylandSession::Portal::none);
  center->setWindowFactory([this](LocalEvidenceCenter& c) {
    auto made =
        std::make_unique<GtkEvidenceReviewWindow>(c, UnaskedShowing{.quietly = showWithoutFocusWayland,
                                                                    .forWorkElsewhere = showForWorkElsewhereWayland,
                                                                    .focusesWhatMaps = true});
    review = made.get();
    return made;
  });
  // The window that has the keyboard, as sway says.
  const auto focused = [&] {
    for (const auto& window : session->windows()) {
      if (window.focused) return window.title;
    }
    return std::string();
  };
  // The main window, and the settings the user types in.
  Gtk::Window main;
  Gtk::Entry mainField;
  main.set_title("Brivanta");
  main.add(mainField);
  main.show_all();
  ASSERT_TRUE(runMainLoopUntilPainted(main, "the main window is drawn"));
  Gtk::Window settings;
  Gtk::Entry field;
  settings.set_title("Settings");
  settings.add(field);
  settings.show_all();
  ASSERT_TRUE(runMainLoopUntilPainted(settings, "the settings are drawn"));
  ASSERT_TRUE(runMainLoopUntil([&] { return focused() == "Settings"; }, "the settings have the keyboard"));
  field.grab_focus();

  // A file handed in by another program: the review waits off the screen.
  const auto id = center->handIn(FileOutcome::Source::file, "signups.csv", FileOutcome::State::waiting,
                                 LocalEvidenceCenter::HandedIn::elsewhere);
  center->outcomeRead(id, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "signups.csv",
                                                  {{"Signups", "3", "count", "2026-03-01T09:15:00Z"}}));
  ASSERT_NE(review, nullptr);
  EXPECT_FALSE(review->get_visible()) << "nothing is mapped that sway would give the keyboard";
  EXPECT_EQ(session->windows().size(), 2u);
  EXPECT_EQ(focused(), "Settings");
  // The user opens it (the tray's or the File menu's "Review Files…"): it
  // maps, and sway gives it the keyboard.
  center->showWindow();
  ASSERT_TRUE(runMainLoopUntil([&] { return focused() == review_texts::kWindowTitle; }, "the review opens"));
  review->hide();
  ASSERT_TRUE(runMainLoopUntil([&] { return focused() == "Settings"; }, "the settings have the keyboard again"));

  // It comes back by itself (as what waited at the last quit does): sway
  // gives it the keyboard as it maps, with nothing focused that typing
  // changes, and Return confirms nothing.
  review->showWithoutFocus();
  ASSERT_TRUE(runMainLoopUntil([&] { return review->editor() && focused() == review_texts::kWindowTitle; },
                               "sway gives the review the keyboard"));
  ASSERT_TRUE(runMainLoopUntilPainted(*review, "the review is drawn"));
  EXPECT_EQ(review->get_focus(), nullptr) << "no row of the review has the focus";
  EXPECT_TRUE(keepsTypingOut(review->gobj()));
  // Return, as GTK binds it to the window's default button.
  g_signal_emit_by_name(review->gobj(), "activate-default");
  drainMainLoop();
  EXPECT_FALSE(center->submitting().get());
  EXPECT_EQ(center->queue().get().size(), 1u) << "nothing was confirmed";
  // A file the user drops on the panel: the review is theirs from then on.
  center->enqueue(LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "visits.csv",
                                          {{"Visitors", "1200", "count", "2026-03-01T09:15:00Z"}}));
  EXPECT_FALSE(keepsTypingOut(review->gobj()));
  EXPECT_EQ(center->queue().get().size(), 2u);

  // The user goes back to the settings, then captures the whole screen.
  ASSERT_TRUE(session->command("[title=\"Settings\"] focus"));
  // Headless, sway has no keyboard to send: the window knows it is the active one.
  const auto activated = [](Gtk::Window& window) {
    return (window.get_window()->get_state() & Gdk::WINDOW_STATE_FOCUSED) != Gdk::WindowState(0);
  };
  ASSERT_TRUE(runMainLoopUntil([&] { return focused() == "Settings" && activated(settings); },
                               "the settings have the keyboard again"));
  {
    OwnWindowsHidden hidden([](GtkWindow* window, bool focusedOnMap) {
      keepTypingOut(window, focusedOnMap ? KeyboardOnShowing::given : KeyboardOnShowing::notGiven);
    });
    EXPECT_FALSE(main.get_visible() || settings.get_visible() || review->get_visible());
  }
  ASSERT_TRUE(runMainLoopUntil([&] { return main.get_mapped() && settings.get_mapped() && review->get_mapped(); },
                               "the windows are back"));
  // Each maps once the one before it is drawn, the settings last.
  ASSERT_TRUE(runMainLoopUntil([&] { return session->windows().size() == 3 && focused() == "Settings"; },
                               "sway shows all three, the settings with the keyboard"))
      << "focused: " << focused();
  EXPECT_EQ(settings.get_focus(), &field);
  EXPECT_EQ(review->get_focus(), nullptr);
  EXPECT_EQ(main.get_focus(), nullptr);
  EXPECT_TRUE(keepsTypingOut(main.gobj()));
  EXPECT_FALSE(keepsTypingOut(settings.gobj()));

  review->hide();
}

// A whole-screen shot under sway moves none of the app's windows: tiled
// beside and under another program's, floating, or on another workspace,
// each stands where it stood, with its size, fully opaque again, and the
// keyboard stays in the window the user typed in.
TEST_F(PortalCapture, AfterAWholeScreenShotTheWindowsStandWhereTheyStood) {
  start(WaylandSession::Portal::screenshot);
  // Drawn at its own size, and placed by sway.
  const auto shownBySway = [&](Gtk::Window& window) {
    if (auto painted = runMainLoopUntilPainted(window, "the window is drawn"); !painted) return painted;
    return runMainLoopUntil([&] { return session->layout(false).find(window.get_title()) != std::string::npos; },
                            "sway shows the window");
  };
  Gtk::Window main;
  main.set_title("Brivanta");
  main.show();
  ASSERT_TRUE(shownBySway(main)) << session->log();
  // Another program's window maps beside it; the app's settings under that.
  const auto otherLog = scratch.path() / "other-program.log";
  ChildProcess other({"/usr/bin/python3", BV_OTHER_PROGRAM_WINDOW, "Signups dashboard", "Signups 42", "0", "0"},
                     session->environment(), std::nullopt, otherLog);
  ASSERT_TRUE(runMainLoopUntil([&] { return session->layout(false).find("Signups dashboard") != std::string::npos; },
                               "sway shows the other program's window"))
      << session->log();
  ASSERT_TRUE(session->command("[title=\"Signups dashboard\"] splitv"));
  Gtk::Window settings;
  Gtk::Entry field;
  settings.set_title("Settings");
  settings.add(field);
  settings.show_all();
  ASSERT_TRUE(shownBySway(settings));
  // One on another workspace, and a panel floating over the main window.
  Gtk::Window computerUse;
  computerUse.set_title("Computer Use");
  computerUse.show();
  ASSERT_TRUE(shownBySway(computerUse));
  ASSERT_TRUE(session->command("[title=\"Computer Use\"] move container to workspace 2"));
  Gtk::Window panel;
  panel.set_title("Panel");
  panel.set_type_hint(Gdk::WINDOW_TYPE_HINT_UTILITY);
  panel.set_transient_for(main);
  panel.set_default_size(200, 80);
  panel.show();
  ASSERT_TRUE(shownBySway(panel));
  // sway lists it before it settled its title bar (it draws one here).
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        const auto shown = session->windows();
        return std::any_of(shown.begin(), shown.end(),
                           [](const auto& w) { return w.title == "Panel" && w.border == "normal"; });
      },
      "sway settles the panel's border"));
  ASSERT_TRUE(session->command("[title=\"Settings\"] focus"));
  ASSERT_TRUE(runMainLoopUntil(
      [&] { return (settings.get_window()->get_state() & Gdk::WINDOW_STATE_FOCUSED) != Gdk::WindowState(0); },
      "the settings have the keyboard"));
  field.grab_focus();
  ASSERT_EQ(session->layout(false),
            "1:splith[Brivanta splitv[Signups dashboard Settings* ] ]{Panel } 2:splith[Computer Use ]{} ");
  const auto before = session->layout();

  PortalScreenCapture platform([&main] { return main.gobj(); });
  ASSERT_EQ(availability(platform), std::nullopt) << session->log();
  const auto takeShot = [&] {
    std::optional<ScreenCapturePlatform::CaptureJob> job;
    std::string failure;
    platform.presentPicker({.picked = [&](ScreenTarget target) { job = platform.capture(target); },
                            .cancelled = [&] { failure = "cancelled"; },
                            .failed = [&](std::string why) { failure = std::move(why); },
                            .declined = [&](std::string why) { failure = std::move(why); }});
    ASSERT_TRUE(runMainLoopUntil([&] { return job || !failure.empty(); }, "the portal takes the shot"))
        << session->log();
    ASSERT_TRUE(job) << failure;
    const auto shot = (*job)(std::stop_token());
    EXPECT_FALSE(std::get<EncodedPicture>(shot).bytes.empty());
  };
  takeShot();
  // sway makes a window that is fully opaque see-through.
  const auto opaque = [&](const char* title) {
    const std::string window = std::string("[title=\"") + title + "\"] opacity ";
    return session->command(window + "minus 1") && session->command(window + "plus 1");
  };
  for (const char* title : {"Brivanta", "Settings", "Panel", "Computer Use"}) {
    EXPECT_TRUE(runMainLoopUntil([&] { return opaque(title); }, "the window is opaque again")) << title;
  }
  EXPECT_EQ(session->layout(), before);
  EXPECT_TRUE(main.get_visible() && settings.get_visible() && panel.get_visible() && computerUse.get_visible());
  EXPECT_EQ(settings.get_focus(), &field);

  // A panel the user made translucent keeps their opacity: it is unmapped
  // for the shot instead, and maps again with the keyboard, which goes back
  // to the settings.
  ASSERT_TRUE(session->command("[title=\"Panel\"] opacity 0.9"));
  EXPECT_FALSE(opaque("Panel"));
  takeShot();
  EXPECT_TRUE(runMainLoopUntil([&] { return panel.get_mapped(); }, "the panel is back"));
  EXPECT_TRUE(runMainLoopUntil(
      [&] {
        return session->layout(false) ==
               "1:splith[Brivanta splitv[Signups dashboard Settings* ] ]{Panel } 2:splith[Computer Use ]{} ";
      },
      "the keyboard is back in the settings"))
      << session->layout(false);
}

TEST_F(PortalCapture, WithoutAPortalTheCaptureSaysWhy) {
  start(WaylandSession::Portal::none);
  PortalScreenCapture platform([] { return nullptr; });
  ASSERT_EQ(availability(platform), std::string(screen_capture_texts::kNeedsPortal));
  auto screen = ScreenCaptureCenter::create(
      *queue, platform, [](const ScreenShot&, std::stop_token) { return std::vector<std::string>{}; }, center);
  screen->checkAvailability();
  ASSERT_TRUE(
      runMainLoopUntil([&] { return screen->unavailable().get().has_value(); }, "the capture buttons are told why"));
  EXPECT_EQ(screen->unavailable().get(), std::string(screen_capture_texts::kNeedsPortal));
  screen->begin();
  EXPECT_EQ(screen->status().get(), std::string(screen_capture_texts::kNeedsPortal));
}

}  // namespace
}  // namespace bv::test
