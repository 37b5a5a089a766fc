/*
 * Builds the GVariant replies for a flat com.canonical.dbusmenu menu from a vector of entries,
 * with id 0 as the root and entry k at index k-1. dbusMenuProperties checks the id and builds one
 * item's dictionary, filtered by the names asked for. dbusMenuLayout wraps those properties and,
 * for the root only, nests each entry's own layout as a child.
 */
#include "platform/linux/tray/dbus_menu_layout.h"

#include <algorithm>

namespace bv {

namespace {

bool wanted(const std::vector<std::string>& names, std::string_view name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool isDBusMenuId(const std::vector<DBusMenuEntry>& entries, int id) {
  // With 3 entries, ids 0 through 3 pass: 0 is the root and 3 is entries[2]. The ids -1 and 4
  // fail.
  return id >= 0 && static_cast<std::size_t>(id) <= entries.size();
}

std::string dbusMenuLabel(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

GVariant* dbusMenuProperties(const std::vector<DBusMenuEntry>& entries, int id, const std::vector<std::string>& names) {
  if (!isDBusMenuId(entries, id)) return nullptr;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  const auto add = [&](const char* name, GVariant* value) {
    if (wanted(names, name)) {
      g_variant_builder_add(&properties, "{sv}", name, value);
    } else {
      // An unwanted value is still a floating reference, and sinking then dropping it frees it.
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  if (id == 0) {
    add("children-display", g_variant_new_string("submenu"));
  } else {
    const auto& entry = entries[static_cast<std::size_t>(id) - 1];
    if (entry.separator) {
      add("type", g_variant_new_string("separator"));
    } else {
      add("label", g_variant_new_string(dbusMenuLabel(entry.label).c_str()));
      add("enabled", g_variant_new_boolean(entry.enabled));
      if (!entry.description.empty()) add("accessible-desc", g_variant_new_string(entry.description.c_str()));
    }
  }
  return g_variant_builder_end(&properties);
}

GVariant* dbusMenuLayout(const std::vector<DBusMenuEntry>& entries, int parentId, int depth,
                         const std::vector<std::string>& names) {
  GVariant* properties = dbusMenuProperties(entries, parentId, names);
  if (!properties) return nullptr;
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root gets children, and each child is built with depth 0, so the tree is at most one
  // level deep whatever depth is asked for.
  if (parentId == 0 && depth != 0) {
    for (std::size_t i = 1; i <= entries.size(); ++i) {
      g_variant_builder_add(&children, "v", dbusMenuLayout(entries, static_cast<int>(i), 0, names));
    }
  }
  return g_variant_new("(i@a{sv}av)", parentId, properties, &children);
}

}  // namespace bv
