/*
 * Builds a GTK menu bar from section lists that a callback recomputes on every use. Each
 * non-separator item is remembered by section and index, not by command. sync and chosen therefore
 * look the command up again in a fresh list and skip it if that position no longer exists. A
 * section syncs when its menu opens and after a choice, and all sections sync whenever
 * followReasons signals.
 */
#include "app/views/main_menu.h"

#include "core/concurrency/main_thread.h"

namespace bv {

namespace {

// The title, and beside it, where an accelerator's label would be, a key
// the menu does not bind.
Gtk::Label* keyedTitle(Gtk::MenuItem& item, const std::string& title) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  auto* label = Gtk::manage(new Gtk::Label(title, Gtk::ALIGN_START, Gtk::ALIGN_CENTER));
  label->set_hexpand(true);
  // The key label starts hidden and stays out of show_all; sync shows it only when the command has
  // key text.
  auto* key = Gtk::manage(new Gtk::Label("", Gtk::ALIGN_END, Gtk::ALIGN_CENTER));
  key->get_style_context()->add_class("bv-secondary");
  key->set_margin_start(24);
  key->set_no_show_all(true);
  row->pack_start(*label, true, true);
  row->pack_start(*key, false, false);
  item.add(*row);
  return key;
}

}  // namespace

MainMenu::MainMenu(std::function<std::vector<MenuSection>()> sections, Glib::RefPtr<Gtk::AccelGroup> accelerators,
                   const FollowReasons& followReasons)
    : sections_(std::move(sections)) {
  assertOnMainThread();
  const auto now = sections_();
  sectionCount_ = now.size();
  for (std::size_t s = 0; s < now.size(); ++s) {
    // An empty section gets no top item, but its index still counts, so items keep the section
    // numbers that sections_ returns.
    if (now[s].items.empty()) continue;
    auto* top = Gtk::manage(new Gtk::MenuItem(now[s].title));
    auto* menu = Gtk::manage(new Gtk::Menu());
    menu->set_accel_group(accelerators);
    for (std::size_t i = 0; i < now[s].items.size(); ++i) {
      const MenuCommand& command = now[s].items[i];
      Gtk::MenuItem* widget = nullptr;
      Gtk::Label* key = nullptr;
      switch (command.kind) {
        case MenuCommand::Kind::separator: menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem())); continue;
        case MenuCommand::Kind::check: widget = Gtk::manage(new Gtk::CheckMenuItem(command.title)); break;
        case MenuCommand::Kind::action:
          // Items with no bound accelerator get the composed title with a spare key label; bound
          // ones show GTK's own accelerator label.
          if (command.accelerator.empty()) {
            widget = Gtk::manage(new Gtk::MenuItem());
            key = keyedTitle(*widget, command.title);
          } else {
            widget = Gtk::manage(new Gtk::MenuItem(command.title));
          }
          break;
      }
      if (!command.accelerator.empty()) {
        guint key = 0;
        Gdk::ModifierType modifiers{};
        Gtk::AccelGroup::parse(command.accelerator, key, modifiers);
        // An accelerator string that does not parse leaves key at 0 and is ignored.
        if (key != 0) widget->add_accelerator("activate", accelerators, key, modifiers, Gtk::ACCEL_VISIBLE);
      }
      items_.push_back({s, i, widget, key});
      // The item is copied into the lambda rather than pointing into items_, which may reallocate
      // as more items are added.
      const Item item = items_.back();
      binding_.handle(widget->signal_activate(), [this, item] { chosen(item); });
      menu->append(*widget);
    }
    menu->signal_show().connect([this, s] { sync(s); });
    top->set_submenu(*menu);
    append(*top);
    sync(s);
  }
  show_all();
  if (followReasons) {
    reasons_ = followReasons([this] {
      for (std::size_t s = 0; s < sectionCount_; ++s) sync(s);
    });
  }
}

void MainMenu::sync(std::size_t section) {
  const auto now = sections_();
  binding_.render([&] {
    for (const Item& item : items_) {
      // Only this section's items are updated, and any whose position lies past the current list
      // is left as it is.
      if (item.section != section || item.section >= now.size() || item.index >= now[item.section].items.size()) {
        continue;
      }
      const MenuCommand& command = now[item.section].items[item.index];
      item.widget->set_sensitive(command.enabled);
      item.widget->set_tooltip_text(command.whyDisabled);
      item.widget->get_accessible()->set_description(command.whyDisabled);
      if (item.key) {
        item.key->set_text(command.keyText);
        item.key->set_visible(!command.keyText.empty());
      }
      // A check item is set from its command's state value; a command without one leaves the check
      // alone.
      if (auto* check = dynamic_cast<Gtk::CheckMenuItem*>(item.widget); check && command.check) {
        check->set_active(command.check->get());
      }
    }
  });
}

void MainMenu::chosen(const Item& item) {
  const auto now = sections_();
  if (item.section >= now.size() || item.index >= now[item.section].items.size()) return;
  const MenuCommand& command = now[item.section].items[item.index];
  if (command.enabled) {
    if (command.check) {
      // Choosing an item turns it on; one already on stays as it is.
      command.check->set(!command.check->get());
    } else if (command.action) {
      command.action();
    }
  }
  // The section syncs even for a disabled command, so the widgets show the command's current
  // state.
  sync(item.section);
}

}  // namespace bv
