#include "app/views/main_menu.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "support/gui/toolkit_session.h"

namespace bv::test {
namespace {

// The menu bar reads the commands again each time a menu opens; setting a
// check mark from them never counts as the user choosing the item.
TEST(MainMenuOnScreen, OpeningAMenuSetsItsCheckMarksWithoutChoosingThem) {
  toolkitSession();
  bool selected = true;
  int chosen = 0;
  MainMenu menu(
      [&] {
        MenuCommand command{
            MenuCommand::Kind::check, "Float on Top", "", true, {}, menuCheckBinding(selected, [&] { ++chosen; }), {}};
        return std::vector<MenuSection>{{"Window", {command}}};
      },
      Gtk::AccelGroup::create());
  auto* top = dynamic_cast<Gtk::MenuItem*>(menu.get_children().front());
  ASSERT_TRUE(top && top->get_submenu());
  Gtk::Menu& submenu = *top->get_submenu();
  auto* item = dynamic_cast<Gtk::CheckMenuItem*>(submenu.get_children().front());
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->get_active());

  for (const bool now : {false, true, false}) {
    selected = now;
    submenu.show();
    submenu.hide();
    EXPECT_EQ(item->get_active(), now);
  }
  EXPECT_EQ(chosen, 0);

  // The user's choice acts once, and the mark follows the commands again.
  item->activate();
  EXPECT_EQ(chosen, 1);
  EXPECT_FALSE(item->get_active());
}

// A key the desktop binds is shown as the commands name it each time the
// menu opens, and hidden when there is none.
TEST(MainMenuOnScreen, ShowsTheDesktopsKeyAsItIsNow) {
  toolkitSession();
  std::string key = "Ctrl+Alt+Q";
  MainMenu menu(
      [&] {
        MenuCommand command{MenuCommand::Kind::action, "Quick Capture…", "", true, [] {}, {}, {}, key};
        return std::vector<MenuSection>{{"File", {command}}};
      },
      Gtk::AccelGroup::create());
  auto* top = dynamic_cast<Gtk::MenuItem*>(menu.get_children().front());
  ASSERT_TRUE(top && top->get_submenu());
  Gtk::Menu& submenu = *top->get_submenu();
  auto* item = dynamic_cast<Gtk::MenuItem*>(submenu.get_children().front());
  auto* row = item ? dynamic_cast<Gtk::Box*>(item->get_child()) : nullptr;
  ASSERT_TRUE(row);
  const auto labels = row->get_children();
  ASSERT_EQ(labels.size(), 2u);
  auto* title = dynamic_cast<Gtk::Label*>(labels.front());
  auto* shown = dynamic_cast<Gtk::Label*>(labels.back());
  ASSERT_TRUE(title && shown);
  EXPECT_EQ(title->get_text(), "Quick Capture…");
  for (const std::string now : {"", "Shift+Super+Period"}) {
    key = now;
    submenu.show();
    submenu.hide();
    EXPECT_EQ(shown->get_visible(), !now.empty()) << now;
    if (!now.empty()) {
      EXPECT_EQ(shown->get_text(), now);
    }
  }
}

// Accessibility clients read closed menus too: an item's reason for being
// disabled is told as it is now whenever it may have changed, without the
// menu being opened.
TEST(MainMenuOnScreen, AClosedMenuTellsTheReasonAsItIsNow) {
  toolkitSession();
  std::string why = "This computer isn’t paired.";
  std::function<void()> reasonsChanged;
  MainMenu menu(
      [&] {
        MenuCommand command{MenuCommand::Kind::action, "Capture Screen Region…", "", why.empty(), [] {}, {}, why};
        return std::vector<MenuSection>{{"File", {command}}};
      },
      Gtk::AccelGroup::create(),
      [&](std::function<void()> changed) {
        reasonsChanged = std::move(changed);
        return Subscription([&] { reasonsChanged = nullptr; });
      });
  auto* top = dynamic_cast<Gtk::MenuItem*>(menu.get_children().front());
  ASSERT_TRUE(top && top->get_submenu());
  auto* item = dynamic_cast<Gtk::MenuItem*>(top->get_submenu()->get_children().front());
  ASSERT_TRUE(item);
  const auto described = [&] { return std::string(item->get_accessible()->get_description()); };
  EXPECT_EQ(described(), why);
  ASSERT_TRUE(reasonsChanged);
  for (const std::string now : {"", "The desktop didn't offer a screen capture."}) {
    why = now;
    reasonsChanged();
    EXPECT_EQ(described(), now);
    EXPECT_EQ(item->get_sensitive(), now.empty());
  }
}

}  // namespace
}  // namespace bv::test
