// Windows the app shows on its own, on a display of the test's own without a
// window manager: the review that came back after a restart leaves the
// keyboard where it is; the review that comes forward for a file handed in
// takes no key into a row nor confirms; and after a whole-screen capture
// the app's windows come back in their order with the keyboard where it was.
#include <gtest/gtest.h>
#include <gtkmm.h>

// After gtkmm: Xlib defines names gtkmm uses.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <string>
#include <vector>

#include "evidence/evidence_review_store.h"
#include "evidence/views/gui/evidence_windows_fixture.h"
#include "platform/linux/display/own_windows_hidden.h"
#include "platform/linux/display/quiet_showing.h"
#include "support/gtk/main_loop.h"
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

std::vector<std::string> labelsOf(const std::vector<EvidenceField>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.label + "=" + row.valueText);
  return out;
}

TEST_F(WindowsShownUnasked, TheReviewTakesNoKeyIntoARowNorConfirms) {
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
  center->setWindowFactory([&](LocalEvidenceCenter& c) {
    auto made = std::make_unique<GtkEvidenceReviewWindow>(c, showWithoutFocusX11);
    review = made.get();
    made->move(0, 0);
    made->signal_key_press_event().connect([&](GdkEventKey*) { return ++keysInReview, false; }, false);
    return made;
  });
  center->restore(std::make_shared<EvidenceReviewStore>(queue, file));
  ASSERT_TRUE(
      runMainLoopUntil([&] { return review && review->get_visible() && review->editor(); }, "the review comes back"));
  ASSERT_TRUE(runMainLoopUntilPainted(*review, "the review is drawn"));
  const auto rows = labelsOf(review->editor()->rows());
  EXPECT_EQ(review->get_focus(), nullptr) << "nothing in the review is focused";

  // The user types on: into their own window.
  typeKeys(session.display(), {XK_7, XK_7});
  ASSERT_TRUE(runMainLoopUntil([&] { return mine.field.get_text() == "77"; }, "the keys reach the user's field"));
  EXPECT_EQ(keysInReview, 0);
  EXPECT_EQ(inputFocus(session.display()), xidOf(mine.window));

  // A file handed in elsewhere brings the review forward, with the keyboard
  // where no key changes anything: a row keeps its text, Return confirms nothing.
  center->enqueue(
      LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "signups.csv", {{"Signups", "3", "count", observed}}));
  ASSERT_TRUE(runMainLoopUntil([&] { return review->is_active(); }, "the review comes forward"));
  typeKeys(session.display(), {XK_9, XK_9, XK_BackSpace, XK_Return, XK_space});
  ASSERT_TRUE(runMainLoopUntil([&] { return keysInReview >= 5; }, "the keys reach the review"));
  drainMainLoop();
  EXPECT_EQ(labelsOf(review->editor()->rows()), rows);
  EXPECT_EQ(review->get_focus(), nullptr);
  EXPECT_FALSE(center->submitting().get());
  EXPECT_EQ(center->status().get(), std::nullopt);
  EXPECT_EQ(center->queue().get().size(), 2u) << "nothing was confirmed or discarded";
  EXPECT_EQ(mine.field.get_text(), "77");

  // The user tabs into it: from then on it is theirs.
  EXPECT_TRUE(keepsTypingOut(review->gobj()));
  typeKeys(session.display(), {XK_Tab});
  ASSERT_TRUE(runMainLoopUntil([&] { return review->get_focus() != nullptr; }, "Tab puts the focus in the review"));
  EXPECT_FALSE(keepsTypingOut(review->gobj()));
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
    OwnWindowsHidden hidden;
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
