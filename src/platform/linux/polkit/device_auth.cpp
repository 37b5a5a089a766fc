#include "platform/linux/polkit/device_auth.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "core/concurrency/cancelled.h"
#include "core/crypto/uuid.h"

namespace bv {

namespace {

constexpr const char* kAuthority = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthorityInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr guint32 kAllowUserInteraction = 1;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

// The process's start time in clock ticks (field 22 of /proc/self/stat): with
// the pid it names this process and no later one that reuses the pid.
std::optional<std::uint64_t> processStartTime() {
  std::ifstream in("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces; count fields after it.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  size_t position = close + 1;
  for (int field = 3; field <= 22; ++field) {
    position = stat.find_first_not_of(' ', position);
    if (position == std::string::npos) return std::nullopt;
    const size_t end = stat.find(' ', position);
    if (field == 22) {
      std::uint64_t ticks = 0;
      const auto [ptr, ec] = std::from_chars(stat.data() + position, stat.data() + std::min(end, stat.size()), ticks);
      if (ec != std::errc()) return std::nullopt;
      return ticks;
    }
    position = end;
  }
  return std::nullopt;
}

std::unique_ptr<GDBusConnection, ObjectUnref> connect(const std::string& address, GCancellable* cancellable) {
  gchar* systemAddress = nullptr;
  if (address.empty()) {
    systemAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable, nullptr);
    if (!systemAddress) return nullptr;
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      systemAddress ? systemAddress : address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, nullptr);
  g_free(systemAddress);
  return std::unique_ptr<GDBusConnection, ObjectUnref>(bus);
}

GVariant* subjectOfThisProcess(std::uint64_t startTime) {
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&details, "{sv}", "pid", g_variant_new_uint32(static_cast<guint32>(getpid())));
  g_variant_builder_add(&details, "{sv}", "start-time", g_variant_new_uint64(startTime));
  g_variant_builder_add(&details, "{sv}", "uid", g_variant_new_int32(static_cast<gint32>(getuid())));
  return g_variant_new("(sa{sv})", "unix-process", &details);
}

}  // namespace

bool DeviceAuth::verify(std::string_view, std::stop_token stop) const {
  throwIfCancelled(stop);
  const auto startTime = processStartTime();
  if (!startTime) return false;

  std::unique_ptr<GCancellable, ObjectUnref> cancellable(g_cancellable_new());
  auto bus = connect(busAddress_, cancellable.get());
  if (!bus) {
    throwIfCancelled(stop);
    return false;
  }
  const std::string cancellationId = uuidV4();
  GDBusConnection* connection = bus.get();
  auto dismiss = [&] {
    // Withdraws the check so the agent takes its prompt down; no reply is awaited.
    GDBusMessage* message =
        g_dbus_message_new_method_call(kAuthority, kAuthorityPath, kAuthorityInterface, "CancelCheckAuthorization");
    g_dbus_message_set_body(message, g_variant_new("(s)", cancellationId.c_str()));
    g_dbus_message_set_flags(message, static_cast<GDBusMessageFlags>(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED |
                                                                     G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
    g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(message);
    g_cancellable_cancel(cancellable.get());
  };
  std::optional<std::stop_callback<decltype(dismiss)>> onStop(std::in_place, stop, dismiss);

  GVariantBuilder noDetails;
  g_variant_builder_init(&noDetails, G_VARIANT_TYPE("a{ss}"));
  // No time-out: the prompt waits for the person; a stop ends the wait.
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      connection, kAuthority, kAuthorityPath, kAuthorityInterface, "CheckAuthorization",
      g_variant_new("(@(sa{sv})sa{ss}us)", subjectOfThisProcess(*startTime), kActionId, &noDetails,
                    kAllowUserInteraction, cancellationId.c_str()),
      G_VARIANT_TYPE("((bba{ss}))"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, cancellable.get(), nullptr));
  if (stop.stop_requested()) {
    onStop.reset();  // waits for a dismissal running on the stopping thread
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    throw Cancelled{};
  }
  if (!reply) return false;
  gboolean authorized = FALSE;
  gboolean challenge = FALSE;
  g_variant_get(reply.get(), "((bb@a{ss}))", &authorized, &challenge, nullptr);
  return authorized;
}

}  // namespace bv
