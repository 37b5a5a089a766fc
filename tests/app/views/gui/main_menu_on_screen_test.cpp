#include "app/views/main_menu.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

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

}  // namespace
}  // namespace bv::test
