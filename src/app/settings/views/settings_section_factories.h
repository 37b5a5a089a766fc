#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

namespace bv {

// The sections of the settings window that are widgets of their own, made
// by the composition root. An empty factory leaves its section out.
struct SettingsSectionFactories {
  using Factory = std::function<std::unique_ptr<Gtk::Widget>()>;
  Factory folders;
  Factory capabilities;
  Factory chrome;
  // The content between the Calendar header and its footer.
  Factory calendar;
};

}  // namespace bv
