/*
 * Helpers for tests that talk to a private D-Bus: connect, make one synchronous call, run a
 * python-dbusmock process on a DBusTestBus, and list the mock logind's inhibitors. Each call opens
 * and closes its own connection, so the helpers keep no state between calls. Failures become gtest
 * failures with a null or empty result rather than exceptions. DBusMockService is ready only once
 * its bus name has an owner, which the constructor waits for.
 */
#include "dbus_mock.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/eventually.h"

namespace bv::test {

// Authenticates as a client and registers with the bus as a message-bus connection, which is
// needed before named services can be called.
GDBusConnection* connectToBus(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    ADD_FAILURE() << "cannot reach the test bus: " << error->message;
    g_error_free(error);
  }
  return bus;
}

GVariant* callOnBus(const std::string& address, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* arguments) {
  GDBusConnection* bus = connectToBus(address);
  if (!bus) {
    // Sinking and then unrefing consumes a floating `arguments`, which call_sync would otherwise
    // have taken, so it is not left over when no call is made.
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  GError* error = nullptr;
  // 5000 ms per call. No reply type is given, so the caller checks the reply's shape itself.
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) {
    ADD_FAILURE() << method << " failed: " << error->message;
    g_error_free(error);
  }
  return reply;
}

std::vector<std::string> DBusMockService::templateArguments(const std::string& name,
                                                            const std::string& parametersJSON) {
  // For example, ("logind", "") gives {"--template", "logind"}; non-empty JSON appends
  // "--parameters" and the JSON.
  std::vector<std::string> out{"--template", name};
  if (!parametersJSON.empty()) {
    out.push_back("--parameters");
    out.push_back(parametersJSON);
  }
  return out;
}

DBusMockService::DBusMockService(const DBusTestBus& bus, const std::string& name,
                                 const std::vector<std::string>& arguments)
    : process_(
          [&] {
            // Both bus variables name the test bus, so the mock serves it whether it asks for the
            // system or the session bus. Its output goes to children.log, which DBusTestBus::log
            // reads back.
            std::vector<std::string> argv{"/usr/bin/python3", "-m", "dbusmock"};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            return argv;
          }(),
          {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, std::nullopt,
          bus.scratch() / "children.log") {
  // The constructor does not throw on a slow start; ready_ stays false if the name has no owner
  // within 60 seconds.
  ready_ = bus.waitForName(name, std::chrono::seconds(60));
}

std::vector<LogindInhibitor> logindInhibitors(const std::string& address) {
  std::vector<LogindInhibitor> out;
  GVariant* reply = callOnBus(address, "org.freedesktop.login1", "/org/freedesktop/login1",
                              "org.freedesktop.login1.Manager", "ListInhibitors", nullptr);
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  // The reply is an array of (what, who, why, mode, uid, pid). The `&s` strings borrow from
  // `reply`, so they are copied into tuples before it is unrefed, and uid and pid are dropped.
  g_variant_get(reply, "(a(ssssuu))", &iter);
  const gchar *what, *who, *why, *mode;
  guint32 uid, pid;
  while (g_variant_iter_next(iter, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
    out.emplace_back(what, who, why, mode);
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

bool waitForLogindInhibitors(const std::string& address, std::size_t count) {
  // Polls repeatedly, because the mock notices a closed inhibitor descriptor only a moment later.
  return eventually([&] { return logindInhibitors(address).size() == count; });
}

}  // namespace bv::test
