#include "platform/linux/glib/bus_connection.h"

namespace bv::glib {

ObjectPtr<GDBusConnection> openBus(const std::string& address, GBusType fallback, std::string& failure) {
  GError* error = nullptr;
  gchar* found = nullptr;
  if (address.empty()) {
    found = g_dbus_address_get_for_bus_sync(fallback, nullptr, &error);
    if (!found) {
      failure = error->message;
      g_error_free(error);
      return nullptr;
    }
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      found ? found : address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(found);
  if (!bus) {
    failure = error->message;
    g_error_free(error);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  return ObjectPtr<GDBusConnection>(bus);
}

}  // namespace bv::glib
