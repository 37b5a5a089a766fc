#pragma once

#include <gtkmm.h>

#include <functional>
#include <vector>

#include "app/model/menu/menu_commands.h"
#include "ui/view_binding.h"

namespace bv {

// The main window's menu bar, built from the menu commands. Every time a
// menu opens, its items' enabled flags and check marks are read again; a
// chosen item (or its key) asks the commands once more before it acts. A
// key the desktop binds is shown as the commands name it then.
// Main thread.
class MainMenu final : public Gtk::MenuBar {
 public:
  MainMenu(std::function<std::vector<MenuSection>()> sections, Glib::RefPtr<Gtk::AccelGroup> accelerators);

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
  // Setting a check mark activates its item: the items' handlers are
  // blocked while the menu reads the commands.
  ViewBinding binding_;
};

}  // namespace bv
