/*
 * Checks whether polkit can confirm the owner: it opens the system bus, asks the authority for
 * every action it knows and looks for DeviceAuth's action id. A stop cancels the pending bus work
 * and throws Cancelled; a missing bus or failed call yields the no-polkit text, an absent action
 * the no-action text, a found one nullopt.
 */
#include "platform/linux/polkit/polkit_availability.h"

#include <gio/gio.h>

#include <cstring>

#include "core/concurrency/cancelled.h"
#include "core/log/log.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/polkit/device_auth.h"

namespace bv {

namespace {

constexpr int kTimeoutMs = 5000;

}  // namespace

std::optional<std::string> PolkitAvailability::unavailableReason(std::stop_token stop) {
  throwIfCancelled(stop);
  glib::ObjectPtr<GCancellable> cancellable(g_cancellable_new());
  // Lives for the whole function, so a stop during either blocking step cancels it.
  std::stop_callback onStop(stop, [&] { g_cancellable_cancel(cancellable.get()); });
  const std::string noPolkit(kNoPolkitText);

  std::string failure;
  auto bus = glib::openBus(busAddress_, G_BUS_TYPE_SYSTEM, failure, cancellable.get());
  // Checked before the failure branch, so a cancelled open is reported as a stop, not as a missing
  // bus.
  throwIfCancelled(stop);
  if (!bus) {
    log::warning(log::domain::platform, "no system bus to ask polkit (" + failure +
                                            "); requiring the owner's confirmation is turned off here");
    return noPolkit;
  }
  glib::ErrorPtr error;
  glib::VariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
      "org.freedesktop.PolicyKit1.Authority", "EnumerateActions", g_variant_new("(s)", ""),
      G_VARIANT_TYPE("(a(ssssssuuua{ss}))"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, cancellable.get(), glib::out(error)));
  throwIfCancelled(stop);
  if (!reply) {
    log::warning(log::domain::platform, std::string("polkit does not answer (") + error->message +
                                            "); requiring the owner's confirmation is turned off here");
    return noPolkit;
  }
  // The reply is a one-element tuple holding the action array; element 0 of each action is its id,
  // compared exactly.
  glib::VariantPtr actions(g_variant_get_child_value(reply.get(), 0));
  const gsize count = g_variant_n_children(actions.get());
  for (gsize i = 0; i < count; ++i) {
    glib::VariantPtr action(g_variant_get_child_value(actions.get(), i));
    glib::VariantPtr id(g_variant_get_child_value(action.get(), 0));
    if (std::strcmp(g_variant_get_string(id.get(), nullptr), DeviceAuth::kActionId) == 0) return std::nullopt;
  }
  log::warning(log::domain::platform, std::string("polkit does not know the action ") + DeviceAuth::kActionId +
                                          "; requiring the owner's confirmation is turned off here");
  return std::string(kNoPolkitActionText);
}

}  // namespace bv
