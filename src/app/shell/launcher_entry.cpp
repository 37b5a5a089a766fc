#include "app/shell/launcher_entry.h"

#include <cstdio>

namespace bv {

namespace {

constexpr const char* kPath = "/com/brivanta/mac/LauncherEntry";
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

}  // namespace

LauncherEntryTile::LauncherEntryTile(GDBusConnection* connection, std::string desktopFile)
    : connection_(connection), appURI_("application://" + std::move(desktopFile)) {}

void LauncherEntryTile::setBadgeCount(std::int64_t count) { send(count, true); }

void LauncherEntryTile::clearBadge() { send(0, false); }

void LauncherEntryTile::send(std::int64_t count, bool visible) {
  // Without a connection nothing is sent, and the count is not stored for later.
  if (!connection_) return;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(visible));
  GError* error = nullptr;
  // A null destination broadcasts the signal, and the builder is consumed into the (sa{sv}) tuple.
  // On failure the error is printed to stderr and freed.
  if (!g_dbus_connection_emit_signal(connection_, nullptr, kPath, kInterface, "Update",
                                     g_variant_new("(sa{sv})", appURI_.c_str(), &properties), &error)) {
    std::fprintf(stderr, "Brivanta: the launcher badge could not be sent: %s\n", error->message);
    g_error_free(error);
  }
}

}  // namespace bv
