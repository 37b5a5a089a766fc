// Windows the app shows on its own, on a display of the test's own without a
// window manager: the review that came back after a restart, or that shows
// for a file handed in by another program, leaves the keyboard where it is
// and takes no key into a row until the user comes to it; the review the
// user opens takes the keyboard; and after a whole-screen capture
// the app's windows come back in their order with the keyboard where it was.
#include <gtest/gtest.h>
#include <gtkmm.h>

// After gtkmm: Xlib defines names gtkmm uses.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/files/read_file.h"
#include "evidence/evidence_review_store.h"
#include "evidence/views/gui/evidence_windows_fixture.h"
#include "platform/linux/display/own_windows_hidden.h"
#include "platform/linux/display/quiet_showing.h"
#include "support/dbus/dbus_test_bus.h"
#include "support/gtk/main_loop.h"
#include "support/x_window_list.h"
#include "ui/typing_out.h"

namespace bv::test {
namespace {

using WindowsShownUnasked = OwnDisplayTest;

// Keys as a person types them, through XTest: they reach the window that
// has the X server's input focus.
void typeKeys(const std::string& display, std::initializer_list<KeySym> keys) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  for (KeySym key : keys) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, CurrentTime);
  }
  XFlush(d);
  XCloseDisplay(d);
}

// The window manager's focus, as after a click on `window` or Alt+Tab.
void focusWindow(const std::string& display, Window window) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XFlush(d);
  XCloseDisplay(d);
}

// A click of the first button at a place of the screen.
void clickAt(const std::string& display, int x, int y) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
  XCloseDisplay(d);
}

Window xidOf(Gtk::Window& window) { return gdk_x11_window_get_xid(window.get_window()->gobj()); }

// The X server's input focus, as another client reads it.
Window inputFocus(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  Window focus = 0;
  int revert = 0;
  if (d) XGetInputFocus(d, &focus, &revert);
  if (d) XCloseDisplay(d);
  return focus;
}

// `windows` as the X server stacks them now, bottom first.
std::vector<Window> stacking(const std::string& display, const std::vector<Window>& windows) {
  Display* d = XOpenDisplay(display.c_str());
  std::vector<Window> order;
  if (!d) return order;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  for (unsigned i = 0; i < count; ++i) {
    if (std::find(windows.begin(), windows.end(), children[i]) != windows.end()) order.push_back(children[i]);
  }
  if (children) XFree(children);
  XCloseDisplay(d);
  return order;
}

// A window of the user's with a field in it.
struct FieldWindow {
  Gtk::Window window;
  Gtk::Entry field;
  FieldWindow(const char* title, int x, int y) {
    window.set_title(title);
    window.add(field);
    window.set_default_size(260, 60);
    window.move(x, y);
  }
};

// The review as the app makes it under X11, at the screen's corner, its
// keys counted as they reach it (before the guard has its say).
LocalEvidenceCenter::WindowFactory x11Reviews(GtkEvidenceReviewWindow*& review, int& keysInReview) {
  return [&review, &keysInReview](LocalEvidenceCenter& c) {
    auto made = std::make_unique<GtkEvidenceReviewWindow>(
        c, UnaskedShowing{.quietly = showWithoutFocusX11, .forWorkElsewhere = showForWorkElsewhereX11});
    review = made.get();
    made->move(0, 0);
    made->signal_event().connect(
        [&keysInReview](GdkEvent* event) { return keysInReview += event->type == GDK_KEY_PRESS, false; }, false);
    return made;
  };
}

// A file handed in by another program while the user types in a third: the
// review maps without the keyboard, under the window the user types in, and
// every key goes on to that window, Tab and arrows included; only the
// user's own activation of the review gives it the keys.
TEST_F(WindowsShownUnasked, AReviewForAFileHandedInElsewhereLeavesTheKeysWhereTheUserTypes) {
  const auto otherLog = session.scratch() / "sheet.log";
  ChildProcess sheet({"/usr/bin/python3", BV_OTHER_PROGRAM_WINDOW, "Sheet", "", "200", "200", "field"},
                     session.environment(), std::nullopt, otherLog);
  const auto logged = [&](const std::string& line) { return readFile(otherLog).find(line) != std::string::npos; };
  ASSERT_TRUE(runMainLoopUntil([&] { return logged("SHOWN"); }, "the other program's window is drawn"))
      << readFile(otherLog);
  Window sheetWindow = 0;
  for (const auto& seen : listXWindows(session.display())) {
    if (seen.name == "Sheet") sheetWindow = seen.id;
  }
  ASSERT_NE(sheetWindow, 0u);
  focusWindow(session.display(), sheetWindow);
  typeKeys(session.display(), {XK_1});
  ASSERT_TRUE(runMainLoopUntil([&] { return logged("TYPED 1\n"); }, "the user types in the other program"));

  Defaults defaults(session.scratch() / "elsewhere-defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  GtkEvidenceReviewWindow* review = nullptr;
  int keysInReview = 0;
  center->setWindowFactory(x11Reviews(review, keysInReview));
  const auto id = center->handIn(FileOutcome::Source::file, "signups.csv", FileOutcome::State::waiting,
                                 LocalEvidenceCenter::HandedIn::elsewhere);
  center->outcomeRead(id, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "signups.csv",
                                                  {{"Signups", "3", "count", "2026-03-01T09:15:00Z"}}));
  ASSERT_TRUE(runMainLoopUntil([&] { return review && review->get_mapped() && review->editor(); },
                               "the review is shown for the file"));
  ASSERT_TRUE(runMainLoopUntilPainted(*review, "the review is drawn"));
  EXPECT_EQ(inputFocus(session.display()), sheetWindow);
  EXPECT_EQ(stacking(session.display(), {xidOf(*review), sheetWindow}),
            (std::vector<Window>{xidOf(*review), sheetWindow}))
      << "the window the user types in stays on top";

  typeKeys(session.display(), {XK_2, XK_Tab, XK_Left, XK_3, XK_Return});
  // Tab comes back round to its one field, selecting "12"; Left goes to its start.
  ASSERT_TRUE(runMainLoopUntil([&] { return logged("TYPED 312\n"); }, "the keys reach the other program"))
      << readFile(otherLog);
  drainMainLoop();
  EXPECT_EQ(keysInReview, 0);
  EXPECT_FALSE(review->is_active());
  EXPECT_TRUE(keepsTypingOut(review->gobj()));
  EXPECT_EQ(center->queue().get().size(), 1u) << "nothing was confirmed";

  // The user comes to the review (the window manager's focus after Alt+Tab):
  // from then on it is theirs.
  focusWindow(session.display(), xidOf(*review));
  ASSERT_TRUE(runMainLoopUntil([&] { return review->is_active(); }, "the review has the keyboard"));
  EXPECT_FALSE(keepsTypingOut(review->gobj()));
  typeKeys(session.display(), {XK_Tab});
  ASSERT_TRUE(runMainLoopUntil([&] { return review->get_focus() != nullptr; }, "Tab puts the focus in the review"));
  review->hide();
  center.reset();
  drainMainLoop();
}

// The review that came back by itself leaves the keyboard where it is, and
// no key lands in a row of it; the review the user opens themselves takes
// the keyboard.
TEST_F(WindowsShownUnasked, OnlyTheReviewTheUserOpensTakesTheirKeys) {
  FieldWindow mine("Notes", 700, 500);
  mine.window.show_all();
  ASSERT_TRUE(runMainLoopUntilPainted(mine.window, "the user's window is drawn"));
  mine.window.present();
  mine.field.grab_focus();
  ASSERT_TRUE(runMainLoopUntil([&] { return mine.window.is_active(); }, "the user's window has the keyboard"));

  // What waited for review at the last quit comes back by itself.
  const std::string observed = "2026-03-01T09:15:00Z";
  const auto file = session.scratch() / "unasked" / EvidenceReviewStore::kFileName;
  {
    EvidenceReviewStore quit(queue, file);
    quit.load();
    quit.put(
        {LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "visits.csv", {{"Visitors", "1200", "count", observed}}),
         ""});
    quit.flush();
  }
  Defaults defaults(session.scratch() / "unasked-defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  GtkEvidenceReviewWindow* review = nullptr;
  int keysInReview = 0;
  center->setWindowFactory(x11Reviews(review, keysInReview));
  center->restore(std::make_shared<EvidenceReviewStore>(queue, file));
  ASSERT_TRUE(
      runMainLoopUntil([&] { return review && review->get_visible() && review->editor(); }, "the review comes back"));
  ASSERT_TRUE(runMainLoopUntilPainted(*review, "the review is drawn"));
  EXPECT_EQ(review->get_focus(), nullptr) << "nothing in the review is focused";

  // The user types on: into their own window.
  typeKeys(session.display(), {XK_7, XK_7});
  ASSERT_TRUE(runMainLoopUntil([&] { return mine.field.get_text() == "77"; }, "the keys reach the user's field"));
  EXPECT_EQ(keysInReview, 0);
  EXPECT_EQ(inputFocus(session.display()), xidOf(mine.window));

  // A review the user opens themselves takes the keyboard as any window they
  // open does, also one that waited guarded for a file handed in elsewhere.
  const std::pair<const char*, std::function<void()>> opened[] = {
      {"Review Files… (menu, tray, action, a click on the notice)", [&] { center->showWindow(); }},
      {"a drop on the quick-capture panel",
       [&] {
         center->enqueue(LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "signups.csv",
                                                 {{"Signups", "3", "count", observed}}));
       }},
  };
  for (const auto& [how, open] : opened) {
    SCOPED_TRACE(how);
    mine.window.present();
    ASSERT_TRUE(runMainLoopUntil([&] { return mine.window.is_active(); }, "the user is back in their window"));
    center->handIn(FileOutcome::Source::file, "elsewhere.csv", FileOutcome::State::waiting,
                   LocalEvidenceCenter::HandedIn::elsewhere);
    drainMainLoop();
    ASSERT_TRUE(keepsTypingOut(review->gobj()));
    open();
    ASSERT_TRUE(runMainLoopUntil([&] { return review->is_active(); }, "the review comes forward"));
    EXPECT_FALSE(keepsTypingOut(review->gobj()));
    typeKeys(session.display(), {XK_Tab});
    ASSERT_TRUE(runMainLoopUntil([&] { return review->get_focus() != nullptr; }, "Tab moves into the review"));
  }
  EXPECT_EQ(mine.field.get_text(), "77");

  // One handed in elsewhere again is guarded until the user clicks in it.
  mine.window.present();
  ASSERT_TRUE(runMainLoopUntil([&] { return mine.window.is_active(); }, "the user is back in their window"));
  center->handIn(FileOutcome::Source::file, "again.csv", FileOutcome::State::waiting,
                 LocalEvidenceCenter::HandedIn::elsewhere);
  drainMainLoop();
  ASSERT_TRUE(keepsTypingOut(review->gobj()));
  clickAt(session.display(), 20, 20);
  ASSERT_TRUE(runMainLoopUntil([&] { return !keepsTypingOut(review->gobj()); }, "a click ends the guard"));
  review->hide();
  center.reset();
  drainMainLoop();
}

TEST_F(WindowsShownUnasked, AfterACaptureTheWindowsComeBackInTheirOrderWithTheKeyboardWhereItWas) {
  FieldWindow below("Main", 40, 40);
  FieldWindow settings("Settings", 120, 120);
  FieldWindow above("Panel", 200, 200);
  for (auto* w : {&below, &settings, &above}) {
    w->window.show_all();
    ASSERT_TRUE(runMainLoopUntilPainted(w->window, "the window is drawn"));
  }
  // The user types in the settings, with the panel above them.
  settings.window.present();
  settings.field.grab_focus();
  above.window.get_window()->raise();
  above.field.grab_focus();
  ASSERT_TRUE(runMainLoopUntil([&] { return settings.window.is_active(); }, "the settings have the keyboard"));
  const std::vector<Window> ours{xidOf(below.window), xidOf(settings.window), xidOf(above.window)};
  const auto before = stacking(session.display(), ours);
  ASSERT_EQ(before, ours);

  {
    OwnWindowsHidden hidden([](GtkWindow* window, bool focusedOnMap) {
      keepTypingOut(window, focusedOnMap ? KeyboardOnShowing::given : KeyboardOnShowing::notGiven);
    });
    drainMainLoop();
    for (auto* w : {&below, &settings, &above}) EXPECT_FALSE(w->window.get_visible());
  }
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        return below.window.get_mapped() && settings.window.get_mapped() && above.window.get_mapped() &&
               settings.window.is_active();
      },
      "the windows are back, the settings with the keyboard"))
      << "mapped " << below.window.get_mapped() << settings.window.get_mapped() << above.window.get_mapped()
      << ", active " << below.window.is_active() << settings.window.is_active() << above.window.is_active()
      << ", X focus " << inputFocus(session.display()) << " of " << ::testing::PrintToString(ours);
  EXPECT_EQ(stacking(session.display(), ours), before);
  EXPECT_EQ(inputFocus(session.display()), xidOf(settings.window));
  EXPECT_EQ(settings.window.get_focus(), &settings.field) << "the settings keep their focused field";
  EXPECT_EQ(above.window.get_focus(), nullptr) << "nothing typed lands in a window the user was not in";
  typeKeys(session.display(), {XK_4, XK_2});
  ASSERT_TRUE(runMainLoopUntil([&] { return settings.field.get_text() == "42"; }, "typing goes on in the settings"));
  EXPECT_EQ(above.field.get_text(), "");
  EXPECT_EQ(below.field.get_text(), "");
}

}  // namespace
}  // namespace bv::test
