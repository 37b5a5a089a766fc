/*
 * Opens a private, authenticated message-bus connection, looking the address up from the fallback
 * bus type when none is given, and emits signals on a bus that may be absent.
 */
#include "platform/linux/glib/bus_connection.h"

namespace bv::glib {

ObjectPtr<GDBusConnection> openBus(const std::string& address, GBusType fallback, std::string& failure,
                                   GCancellable* cancellable) {
  ErrorPtr error;
  gchar* found = nullptr;
  if (address.empty()) {
    found = g_dbus_address_get_for_bus_sync(fallback, cancellable, out(error));
    if (!found) {
      failure = error->message;
      return nullptr;
    }
  }
  ObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      found ? found : address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, out(error)));
  // g_free accepts null, so this holds whether or not an address was looked up.
  g_free(found);
  if (!bus) {
    failure = error->message;
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return bus;
}

void emitSignal(GDBusConnection* bus, const char* path, const char* interface, const char* signal,
                GVariant* arguments) {
  if (!bus) {
    // ref_sink then unref frees a floating value, and leaves the count of an already owned one
    // unchanged.
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return;
  }
  g_dbus_connection_emit_signal(bus, nullptr, path, interface, signal, arguments, nullptr);
}

}  // namespace bv::glib
