#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// One entry of a flat com.canonical.dbusmenu menu.
struct DBusMenuEntry {
  std::string label;
  bool enabled = true;
  bool separator = false;
  // The entry's "accessible-desc": why it can't be chosen now.
  std::string description = {};
  bool operator==(const DBusMenuEntry&) const = default;
};

// Entry ids: 0 is the root, the entries are 1 to n in order.
bool isDBusMenuId(const std::vector<DBusMenuEntry>& entries, int id);

// The properties of one item as "a{sv}"; `names` empty means all of them.
// Null for an unknown id.
GVariant* dbusMenuProperties(const std::vector<DBusMenuEntry>& entries, int id, const std::vector<std::string>& names);

// The layout below `parentId` as "(ia{sv}av)"; `depth` 0 leaves out the
// children, a negative depth means all. Null for an unknown id.
GVariant* dbusMenuLayout(const std::vector<DBusMenuEntry>& entries, int parentId, int depth,
                         const std::vector<std::string>& names);

// A label as dbusmenu shows it: "_" marks an access key there, so a plain
// underscore is doubled.
std::string dbusMenuLabel(std::string_view text);

}  // namespace bv
