// The app's own picker of windows and displays: where it opens, what it
// lists, and that exactly one answer comes, once it is off the screen.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

#include "evidence/views/screen_target_picker_window.h"
#include "support/gtk/main_loop.h"
#include "support/gui/gtk_fixture.h"

namespace bv::test {
namespace {

using Kind = ScreenTarget::Kind;

TEST(ScreenTargetPickerPlace, OpensBesideTheWindowItWasCalledFromAndStaysOnScreen) {
  const GdkRectangle screen{0, 0, 1280, 800};
  struct Case {
    const char* what;
    GdkRectangle from;
    int x, y;
  };
  const Case cases[] = {
      {"room on the right: to its right, level with its top", {100, 100, 400, 300}, 508, 100},
      {"no room on the right: to its left", {800, 100, 400, 300}, 372, 100},
      {"no room either side: over its middle", {200, 100, 880, 600}, 430, 100},
      {"low on the screen: lifted to fit", {100, 700, 200, 80}, 308, 440},
      {"mostly off the left edge: kept on screen", {-1000, 50, 2000, 300}, 0, 50},
  };
  for (const auto& c : cases) {
    const GdkRectangle place = pickerBeside(c.from, 420, 360, screen);
    EXPECT_EQ(place.x, c.x) << c.what;
    EXPECT_EQ(place.y, c.y) << c.what;
    EXPECT_EQ(place.width, 420) << c.what;
    EXPECT_EQ(place.height, 360) << c.what;
  }
  // A second monitor's origin is kept.
  const GdkRectangle right = pickerBeside({1300, 0, 300, 200}, 420, 360, {1280, 0, 1920, 1080});
  EXPECT_EQ(right.x, 1608);
  EXPECT_EQ(right.y, 0);
}

// The labels of the picker's rows, in order.
std::vector<std::string> rowTexts(Gtk::Window& window) {
  std::vector<std::string> out;
  std::vector<Gtk::Widget*> todo{&window};
  while (!todo.empty()) {
    Gtk::Widget* widget = todo.back();
    todo.pop_back();
    if (auto* list = dynamic_cast<Gtk::ListBox*>(widget)) {
      for (int i = 0; auto* row = list->get_row_at_index(i); ++i) {
        out.push_back(dynamic_cast<Gtk::Label*>(row->get_child())->get_text());
      }
    } else if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
      for (auto* child : container->get_children()) todo.push_back(child);
    }
  }
  return out;
}

// The picker's button labelled `label`.
Gtk::Button* button(Gtk::Window& window, const std::string& label) {
  std::vector<Gtk::Widget*> todo{&window};
  while (!todo.empty()) {
    Gtk::Widget* widget = todo.back();
    todo.pop_back();
    if (auto* b = dynamic_cast<Gtk::Button*>(widget); b && b->get_label() == label) return b;
    if (auto* container = dynamic_cast<Gtk::Container*>(widget)) {
      for (auto* child : container->get_children()) todo.push_back(child);
    }
  }
  return nullptr;
}

class ScreenTargetPicker : public GtkTest {
 protected:
  // Opens the picker on `targets`; what it answers lands in the fields below.
  void open(ScreenTargetPickerWindow& picker) {
    picker.choose(targets,
                  {.chosen = [this](ScreenTarget t) { chosen.push_back(t); }, .cancelled = [this] { ++cancelled; }});
  }

  const std::vector<ScreenTarget> targets = {{Kind::display, 0, "1 (1280 \xC3\x97 800)"},
                                             {Kind::window, 0x400001, "Signups dashboard"}};
  std::vector<ScreenTarget> chosen;
  int cancelled = 0;
};

TEST_F(ScreenTargetPicker, ListsTheTargetsAndAnswersOnceOffTheScreen) {
  Gtk::Window caller;
  caller.set_title("Caller");
  caller.move(100, 100);
  caller.set_default_size(300, 200);
  caller.show_all();
  ASSERT_TRUE(runMainLoopUntilPainted(caller, "the calling window is drawn"));

  ScreenTargetPickerWindow picker([&caller] { return caller.gobj(); });
  open(picker);
  ASSERT_NE(picker.window(), nullptr);
  ASSERT_TRUE(runMainLoopUntilPainted(*picker.window(), "the picker is drawn"));
  EXPECT_EQ(rowTexts(*picker.window()),
            (std::vector<std::string>{"Display: 1 (1280 \xC3\x97 800)", "Window: Signups dashboard"}));
  EXPECT_EQ(picker.window()->get_transient_for(), &caller) << "it belongs to the window it was asked from";

  // Capture takes the selected row (the first, at the start), and says so
  // only after the picker has left the screen.
  Gtk::Window* shown = picker.window();
  button(*shown, "Capture")->clicked();
  EXPECT_EQ(picker.window(), nullptr);
  EXPECT_TRUE(chosen.empty()) << "answered while the picker may still be in the shot";
  ASSERT_TRUE(runMainLoopUntil([&] { return !chosen.empty(); }, "the pick is told"));
  EXPECT_EQ(chosen, std::vector<ScreenTarget>{targets[0]});

  // Closed by its window's close button, or by Cancel: cancelled, once.
  open(picker);
  GdkEvent* close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(picker.window()->get_window()->gobj()));
  gtk_main_do_event(close);
  gdk_event_free(close);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(picker.window(), nullptr);
  open(picker);
  button(*picker.window(), "Cancel")->clicked();
  EXPECT_EQ(cancelled, 2);

  // Asked again while open: the first pick is cancelled, the second answers.
  open(picker);
  open(picker);
  EXPECT_EQ(cancelled, 3);
  picker.choose(1);
  ASSERT_TRUE(runMainLoopUntil([&] { return chosen.size() == 2; }, "the second pick is told"));
  EXPECT_EQ(chosen.back(), targets[1]);
  EXPECT_EQ(chosen.size(), 2u);
  EXPECT_EQ(cancelled, 3) << "one answer for each pick";
}

}  // namespace
}  // namespace bv::test
