#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/concurrency/observable_operators.h"
#include "support/gui/gtk_fixture.h"
#include "support/manual_main_queue.h"
#include "theme/theme_look.h"
#include "ui/gtk_theme_styler.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {
namespace {

class ViewParts : public test::GtkTest {};

// The notice shows in its kind's named colour (a neutral one in the
// secondary colour), the theme's over the defaults, and hides again with no
// text.
TEST_F(ViewParts, NoticeLabelShowsEachKindInTheLooksColour) {
  Gtk::Window window;
  Gtk::Box box;
  NoticeLabel notice;
  box.add(notice);
  window.add(box);
  window.show_all();
  EXPECT_FALSE(notice.get_visible()) << "an empty notice is hidden";

  const auto colour = [&] { return test::hexOf(notice.get_style_context()->get_color(notice.get_state_flags())); };
  const auto alpha = [&] { return notice.get_style_context()->get_color(notice.get_state_flags()).get_alpha(); };
  struct Case {
    NoticeKind kind;
    const char* styleClass;
    // None: the text's own colour, dimmed.
    std::optional<std::string> lightColour;
  };
  const std::vector<Case> cases = {{NoticeKind::error, "bv-error", "#d92d20"},
                                   {NoticeKind::warning, "bv-warning", "#ff9500"},
                                   {NoticeKind::success, "bv-success", "#34c759"},
                                   {NoticeKind::neutral, "bv-secondary", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.styleClass);
    notice.setNotice("Disk full", c.kind);
    EXPECT_TRUE(notice.get_visible());
    EXPECT_EQ(notice.notice(), "Disk full");
    for (const auto& other : cases) {
      EXPECT_EQ(notice.get_style_context()->has_class(other.styleClass), &other == &c) << other.styleClass;
    }
    if (c.lightColour) {
      EXPECT_EQ(colour(), *c.lightColour);
      EXPECT_EQ(alpha(), 1.0);
    } else {
      EXPECT_LT(alpha(), 1.0) << "a neutral notice is secondary text";
    }
  }

  // A dark look brings its own error red, above the app sheet's default.
  GtkThemeStyler styler;
  styler.applyLook(resolveThemeLook(std::nullopt, ThemeModePreference::dark, false));
  notice.setNotice("Disk full", NoticeKind::error);
  EXPECT_EQ(colour(), "#f97066");

  for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
    notice.setNotice(none);
    EXPECT_FALSE(notice.get_visible());
    EXPECT_EQ(notice.notice(), std::nullopt);
    EXPECT_FALSE(notice.get_style_context()->has_class("bv-error"));
  }
}

// A notice that gets a window's first focus, or the focus again later, has
// none of its text selected: only the user selects it.
TEST_F(ViewParts, AFocusedNoticeSelectsNothing) {
  Gtk::Window window;
  Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
  NoticeLabel notice;
  Gtk::Button after("Retry");
  box.add(notice);
  box.add(after);
  window.add(box);
  notice.setNotice("The calendar service isn\u2019t answering.");
  window.show_all();
  ASSERT_TRUE(test::runMainLoopUntilPainted(window, "the notice is drawn"));
  const auto selected = [&] {
    int start = 0;
    int end = 0;
    return notice.get_selection_bounds(start, end);
  };
  ASSERT_EQ(window.get_focus(), &notice) << "the first focus lands on the notice";
  EXPECT_FALSE(selected());
  after.grab_focus();
  notice.grab_focus();
  test::drainMainLoop();
  EXPECT_FALSE(selected());
  notice.select_region(4, 12);
  EXPECT_TRUE(selected()) << "the user still selects";
}

// What the view sets while it renders never reads back as the user's
// change; what the user does outside a render does, also after a nested one.
TEST_F(ViewParts, ViewBindingBlocksTheViewsHandlersOnlyWhileItRenders) {
  Gtk::Entry entry;
  std::vector<std::string> changes;
  ViewBinding binding;
  binding.handle(entry.signal_changed(), [&] { changes.push_back(entry.get_text()); });

  binding.render([&] {
    entry.set_text("from the model");
    binding.render([&] { entry.set_text("nested"); });
    EXPECT_TRUE(binding.rendering());
    entry.set_text("after the nested render");
  });
  EXPECT_FALSE(binding.rendering());
  EXPECT_TRUE(changes.empty());

  entry.set_text("typed");
  EXPECT_EQ(changes, (std::vector<std::string>{"typed"}));
}

// Asked many times, the render runs once the loop is idle, with the
// handlers blocked; asked during that render, once more; gone with the
// binding, never.
TEST_F(ViewParts, ViewBindingRendersWhenIdleOnceForManyAsks) {
  Gtk::Entry entry;
  std::vector<std::string> changes;
  std::vector<std::string> draws;
  auto binding = std::make_unique<ViewBinding>();
  binding->handle(entry.signal_changed(), [&] { changes.push_back(entry.get_text()); });
  const auto ask = [&](std::string text) {
    binding->renderWhenIdle([&, text] {
      draws.push_back(text);
      entry.set_text(text);
      if (text == "again") binding->renderWhenIdle([&] { draws.push_back("after"); });
    });
  };
  ask("first");
  ask("latest");
  EXPECT_TRUE(draws.empty()) << "rendered inside the ask";
  test::drainMainLoop();
  EXPECT_EQ(draws, (std::vector<std::string>{"latest"}));
  EXPECT_TRUE(changes.empty());
  entry.set_text("typed");
  EXPECT_EQ(changes, (std::vector<std::string>{"typed"}));

  ask("again");
  test::drainMainLoop();
  EXPECT_EQ(draws, (std::vector<std::string>{"latest", "again", "after"}));

  ask("never");
  binding.reset();
  test::drainMainLoop();
  EXPECT_EQ(draws.size(), 3u);
}

// What the binding follows ends with it: no notice reaches a view that has
// gone, though one was on its way.
TEST_F(ViewParts, ViewBindingFollowsCoalescedNoticesWhileItLives) {
  ManualMainQueue queue;
  Observable<int> count(queue, 0);
  Observable<bool> flag(queue, false);
  int renders = 0;
  {
    ViewBinding binding;
    binding.follow(coalesce([&] { binding.render([&] { ++renders; }); }, count, flag));
    queue.drain();
    count.set(1);
    flag.set(true);
    queue.drain();
    EXPECT_EQ(renders, 2);
    count.set(2);
  }
  queue.drain();
  EXPECT_EQ(renders, 2);
  count.set(3);
  EXPECT_EQ(queue.pending(), 0u);
}

// A followed value is drawn at once, then as a subscriber hears it (each
// value as the queue brings it, or the latest once the loop is idle), with
// the view's own handlers blocked; nothing is drawn once the view is gone.
TEST_F(ViewParts, ViewBindingDrawsWhatItFollowsAtOnceThenItsChangesWhileItLives) {
  using Draws = std::vector<std::string>;
  struct Case {
    ViewBinding::Redraw redraw;
    Draws afterQueue;
    Draws afterIdle;
  };
  const std::vector<Case> cases = {
      {ViewBinding::Redraw::eachValue,
       {"Capture Screen", "Capture Screen", "Pairing…", "Pair this computer first"},
       {"Capture Screen", "Capture Screen", "Pairing…", "Pair this computer first"}},
      {ViewBinding::Redraw::whenIdle, {"Capture Screen"}, {"Capture Screen", "Pair this computer first"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redraw == ViewBinding::Redraw::whenIdle ? "when idle" : "each value");
    ManualMainQueue queue;
    Observable<std::string> label(queue, "Capture Screen");
    Gtk::Entry entry;
    Draws changes;
    Draws draws;
    {
      ViewBinding binding;
      binding.handle(entry.signal_changed(), [&] { changes.push_back(entry.get_text()); });
      binding.follow(
          label,
          [&](const std::string& text) {
            draws.push_back(text);
            entry.set_text(text);
          },
          c.redraw);
      EXPECT_EQ(draws, Draws{"Capture Screen"}) << "not drawn at once";
      label.set("Pairing…");
      label.set("Pair this computer first");
      queue.drain();
      EXPECT_EQ(draws, c.afterQueue);
      test::drainMainLoop();
      EXPECT_EQ(draws, c.afterIdle);
      EXPECT_EQ(entry.get_text(), "Pair this computer first");
      EXPECT_TRUE(changes.empty()) << "a draw read back as the user's change";
      label.set("on its way");
    }
    test::drainMainLoop();
    queue.drain();
    EXPECT_EQ(draws, c.afterIdle);
  }
}

}  // namespace
}  // namespace bv
