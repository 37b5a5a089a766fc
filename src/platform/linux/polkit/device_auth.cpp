/*
 * Confirms the person at the computer with polkit's CheckAuthorization on the system bus, naming
 * this process as a unix-process subject and allowing interaction. verify() reads the process
 * start time from /proc, opens the bus with a cancellable, then blocks in the call until polkit
 * answers. A stop callback, set up before the call, sends CancelCheckAuthorization with the
 * check's fresh cancellation id and cancels the call, so the prompt is withdrawn and the blocked
 * thread returns.
 */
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
#include "core/log/log.h"
#include "platform/linux/glib/bus_connection.h"

namespace bv {

namespace {

constexpr const char* kAuthority = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthorityInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr guint32 kAllowUserInteraction = 1;

// The process's start time in clock ticks (field 22 of /proc/self/stat): with
// the pid it names this process and no later one that reuses the pid.
std::optional<std::uint64_t> processStartTime() {
  // A line such as 42 (a b) S 1 ... is split after the last ')', so a command name with spaces or
  // parentheses cannot shift the count; field 3 is the first one after it. A missing or unparsable
  // field yields nullopt.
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
      // end is npos when the field ends the text, so the parse stops at the string's end.
      const auto [ptr, ec] = std::from_chars(stat.data() + position, stat.data() + std::min(end, stat.size()), ticks);
      if (ec != std::errc()) return std::nullopt;
      return ticks;
    }
    position = end;
  }
  return std::nullopt;
}

// pid and start time together name the process; the returned variant is floating and is taken by
// the @ in the call's format.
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
  if (!startTime) {
    log::warning(log::domain::platform,
                 "cannot read this process's start time, which polkit needs; the owner "
                 "counts as not confirmed");
    return false;
  }

  glib::ObjectPtr<GCancellable> cancellable(g_cancellable_new());
  std::string failure;
  auto bus = glib::openBus(busAddress_, G_BUS_TYPE_SYSTEM, failure, cancellable.get());
  if (!bus) {
    throwIfCancelled(stop);
    log::warning(log::domain::platform,
                 "no system bus to ask polkit (" + failure + "); the owner counts as not confirmed");
    return false;
  }
  // New for each call, so the cancellation names this check and no other.
  const std::string cancellationId = uuidV4();
  GDBusConnection* connection = bus.get();
  // Captures by reference; it may run on the stopping thread while this one is blocked in the
  // call, and the callback is gone before verify returns.
  auto dismiss = [&] {
    // Withdraws the check so the agent takes its prompt down; no reply is awaited.
    glib::ObjectPtr<GDBusMessage> message(
        g_dbus_message_new_method_call(kAuthority, kAuthorityPath, kAuthorityInterface, "CancelCheckAuthorization"));
    g_dbus_message_set_body(message.get(), g_variant_new("(s)", cancellationId.c_str()));
    g_dbus_message_set_flags(message.get(), static_cast<GDBusMessageFlags>(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED |
                                                                           G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
    g_dbus_connection_send_message(connection, message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_cancellable_cancel(cancellable.get());
  };
  // If a stop was already requested, dismiss runs here at once and the call below fails straight
  // away.
  std::optional<std::stop_callback<decltype(dismiss)>> onStop(std::in_place, stop, dismiss);

  GVariantBuilder noDetails;
  g_variant_builder_init(&noDetails, G_VARIANT_TYPE("a{ss}"));
  // No time-out: the prompt waits for the person; a stop ends the wait.
  glib::ErrorPtr error;
  // The cancellable is the only thing that ends the wait early.
  glib::VariantPtr reply(g_dbus_connection_call_sync(
      connection, kAuthority, kAuthorityPath, kAuthorityInterface, "CheckAuthorization",
      g_variant_new("(@(sa{sv})sa{ss}us)", subjectOfThisProcess(*startTime), kActionId, &noDetails,
                    kAllowUserInteraction, cancellationId.c_str()),
      G_VARIANT_TYPE("((bba{ss}))"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, cancellable.get(), glib::out(error)));
  // Checked before the reply, since a stop makes the call fail with a cancelled error that must
  // not be logged as polkit failing.
  if (stop.stop_requested()) {
    onStop.reset();  // waits for a dismissal running on the stopping thread
    // The cancel message expects no reply; flushing writes it out before the connection is dropped
    // on return.
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    throw Cancelled{};
  }
  if (!reply) {
    log::warning(log::domain::platform, std::string("polkit could not check for the owner (") + error->message +
                                            "); the owner counts as not confirmed");
    return false;
  }
  gboolean authorized = FALSE;
  gboolean challenge = FALSE;
  // The challenge flag and details are not used: only a positive result confirms the owner.
  g_variant_get(reply.get(), "((bb@a{ss}))", &authorized, &challenge, nullptr);
  return authorized;
}

}  // namespace bv
