/*
 * Creates a proxy for the portal's Settings interface on the session bus without waiting, then
 * reads the appearance "color-scheme" value with ReadOne and follows its later changes through the
 * proxy's SettingChanged signal. If ReadOne is an unknown method, Read is tried once instead. Each
 * value, from a read or a signal, goes through portalValue, which maps it to the optional<bool>
 * handed to the callback set by follow. All calls share one cancellable, and the destructor
 * cancels it, so callbacks that finish afterwards return before touching the object.
 */
#include "platform/linux/portal/portal_color_scheme.h"

#include <string>
#include <string_view>
#include <utility>

#include "core/concurrency/main_thread.h"
#include "core/log/log.h"
#include "platform/linux/portal/portal_request.h"

namespace bv {

namespace {

constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";

// Unwraps variants inside variants (the older Read method wraps twice).
glib::VariantPtr unwrapped(GVariant* value) {
  // VariantPtr takes ownership, so the caller's reference is added to here. Each get_variant
  // returns a new reference and reset drops the outer one. Example: a Read reply of v(v(u 1))
  // loops twice and yields u 1.
  glib::VariantPtr current(g_variant_ref(value));
  while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT)) {
    current.reset(g_variant_get_variant(current.get()));
  }
  return current;
}

}  // namespace

PortalColorScheme::PortalColorScheme() : cancellable_(g_cancellable_new()) {
  assertOnMainThread();
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, portal::kPortalName,
                           portal::kDesktopPath, "org.freedesktop.portal.Settings", cancellable_.get(),
                           &PortalColorScheme::proxyReady, this);
}

PortalColorScheme::~PortalColorScheme() {
  // The calls under way end with "cancelled" and leave this object alone.
  g_cancellable_cancel(cancellable_.get());
  // Signals from a proxy that outlives this object must no longer reach it.
  if (proxy_) g_signal_handlers_disconnect_by_data(proxy_.get(), this);
}

void PortalColorScheme::follow(std::function<void(std::optional<bool>)> changed) {
  assertOnMainThread();
  changed_ = std::move(changed);
}

void PortalColorScheme::proxyReady(GObject*, GAsyncResult* result, gpointer data) {
  glib::ErrorPtr error;
  glib::ObjectPtr<GDBusProxy> proxy(g_dbus_proxy_new_for_bus_finish(result, glib::out(error)));
  if (!proxy) {
    // A cancelled proxy means the object is already destroyed, so `data` is not used.
    if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      log::info(log::domain::settings, std::string("no session bus for the desktop's colour scheme (") +
                                           error->message + "); the toolkit's setting stands");
    }
    return;
  }
  auto* self = static_cast<PortalColorScheme*>(data);
  self->proxy_ = std::move(proxy);
  g_signal_connect(self->proxy_.get(), "g-signal", G_CALLBACK(portalSignal), self);
  // The signal is connected before the first read, so a change made while the read is pending
  // still arrives.
  self->read("ReadOne");
}

void PortalColorScheme::read(const char* method) {
  g_dbus_proxy_call(proxy_.get(), method, g_variant_new("(ss)", kAppearanceNamespace, kColorSchemeKey),
                    G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), &PortalColorScheme::readDone, this);
}

void PortalColorScheme::readDone(GObject* source, GAsyncResult* result, gpointer data) {
  glib::ErrorPtr error;
  glib::VariantPtr reply(g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, glib::out(error)));
  if (!reply) {
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<PortalColorScheme*>(data);
    // Portals before ReadOne answer Read, with the value wrapped once more.
    if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) && !self->askedOlderPortal_) {
      self->askedOlderPortal_ = true;
      self->read("Read");
      return;
    }
    log::info(log::domain::settings, "the desktop portal gives no colour scheme; the toolkit's setting stands");
    return;
  }
  // The reply is a one-element tuple holding the value.
  glib::VariantPtr value(g_variant_get_child_value(reply.get(), 0));
  static_cast<PortalColorScheme*>(data)->portalValue(value.get());
}

void PortalColorScheme::portalSignal(GDBusProxy*, const char*, const char* signal, GVariant* parameters,
                                     gpointer data) {
  // g_variant_get below needs this exact shape; any other signal or shape is ignored.
  if (std::string_view(signal) != "SettingChanged" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
    return;
  }
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* raw = nullptr;
  // The strings are borrowed from `parameters`, and the variant is a new reference owned by
  // `value`.
  g_variant_get(parameters, "(&s&sv)", &space, &key, &raw);
  glib::VariantPtr value(raw);
  if (std::string_view(space) == kAppearanceNamespace && std::string_view(key) == kColorSchemeKey) {
    static_cast<PortalColorScheme*>(data)->portalValue(value.get());
  }
}

void PortalColorScheme::portalValue(GVariant* value) {
  const glib::VariantPtr inner = unwrapped(value);
  std::optional<bool> preference;
  if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(inner.get());
    // Any other number, or a value that is not uint32, leaves the preference empty.
    if (scheme == 1) preference = true;
    if (scheme == 2) preference = false;
  }
  // A value that arrives before follow is called is dropped, not replayed.
  if (changed_) changed_(preference);
}

}  // namespace bv
