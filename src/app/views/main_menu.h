#pragma once

#include <gtkmm.h>

#include <functional>
#include <vector>

#include "app/model/menu/menu_commands.h"
#include "core/concurrency/subscription.h"
#include "ui/view_binding.h"

namespace bv {

// The main window's menu bar, built from the menu commands. Every time a
// menu opens, its items' enabled flags and check marks are read again, and
// every menu whenever `followReasons` says a reason given for a disabled
// item may have changed (accessibility clients read closed menus too); a
// chosen item (or its key) asks the commands once more before it acts. A
// key the desktop binds is shown as the commands name it then.
// Main thread.
class MainMenu final : public Gtk::MenuBar {
 public:
  using FollowReasons = std::function<Subscription(std::function<void()>)>;

  MainMenu(std::function<std::vector<MenuSection>()> sections, Glib::RefPtr<Gtk::AccelGroup> accelerators,
           const FollowReasons& followReasons = {});

 private:
  struct Item {
    std::size_t section;
    std::size_t index;
    Gtk::MenuItem* widget;
    // Where an action has no accelerator: the desktop's key for it.
    Gtk::Label* key;
  };
  void sync(std::size_t section);
  void chosen(const Item& item);

  std::function<std::vector<MenuSection>()> sections_;
  std::vector<Item> items_;
  std::size_t sectionCount_ = 0;
  Subscription reasons_;
  // Setting a check mark activates its item: the items' handlers are
  // blocked while the menu reads the commands.
  ViewBinding binding_;
};

}  // namespace bv
