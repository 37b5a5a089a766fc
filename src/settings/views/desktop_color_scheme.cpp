/*
 * Tracks whether the desktop prefers a dark scheme from two sources. The toolkit settings give the
 * prefer-dark flag, read once at construction, and the theme name, followed through a notify
 * signal. The desktop portal's color-scheme setting is read over the session bus and followed
 * through SettingChanged. A portal answer of dark or light overrides the toolkit's estimate; any
 * other answer hands the decision back to the toolkit. Every change goes through update, which
 * calls changed_ only when prefersDark() flips. The object is raw user data to every GLib
 * callback, so the destructor cancels pending calls and disconnects its handlers.
 */
#include "settings/views/desktop_color_scheme.h"

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "core/log/log.h"

namespace bv {

namespace {

constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

bool themeIsDark(GObject* settings) {
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  std::string theme = name ? name : "";
  g_free(name);
  for (char& c : theme) c = static_cast<char>(g_ascii_tolower(c));
  // The name is lower-cased first, so Adwaita-Dark and Theme:dark both count as dark.
  return theme.ends_with("-dark") || theme.ends_with(":dark");
}

bool preferDarkFlag(GObject* settings) {
  gboolean preferDark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
  return preferDark;
}

// Unwraps variants inside variants (the older Read method wraps twice).
GVariant* unwrapped(GVariant* value) {
  GVariant* current = g_variant_ref(value);
  // Each pass removes one layer: a Read reply needs two passes, a ReadOne reply one. The caller
  // always gets its own reference to the innermost value.
  while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  return current;
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(std::function<void(bool)> changed) : changed_(std::move(changed)) {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    settings_ = G_OBJECT(g_object_ref(settings));
    // Read before the app sets the flag itself: this is the desktop's.
    desktopPreferDarkFlag_ = preferDarkFlag(settings_);
    // The flag alone forces dark; otherwise the theme name decides.
    toolkitPrefersDark_ = desktopPreferDarkFlag_ || themeIsDark(settings_);
    g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(themeNameChanged), this);
  }
  cancellable_ = g_cancellable_new();
  // Properties are not loaded because only method calls and signals are used.
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr,
                           "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", cancellable_, &DesktopColorScheme::proxyReady, this);
}

DesktopColorScheme::~DesktopColorScheme() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (proxy_) {
    g_signal_handlers_disconnect_by_data(proxy_, this);
    g_object_unref(proxy_);
  }
  if (settings_) {
    g_signal_handlers_disconnect_by_data(settings_, this);
    g_object_unref(settings_);
  }
}

// Until the portal answers, or when it answers with no preference, the toolkit's estimate stands.
bool DesktopColorScheme::prefersDark() const { return portalPrefersDark_.value_or(toolkitPrefersDark_); }

void DesktopColorScheme::proxyReady(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
  if (!proxy) {
    // A cancel comes from the destructor, so it is not logged, and nothing of the object is
    // touched.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      log::info(log::domain::settings, std::string("no session bus for the desktop's colour scheme (") +
                                           error->message + "); the toolkit's setting stands");
    }
    g_error_free(error);
    return;
  }
  auto* self = static_cast<DesktopColorScheme*>(data);
  self->proxy_ = proxy;
  // The handler is connected before the first read, so a change arriving during the read is still
  // seen.
  g_signal_connect(proxy, "g-signal", G_CALLBACK(portalSignal), self);
  g_dbus_proxy_call(proxy, "ReadOne", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE, -1,
                    self->cancellable_, &DesktopColorScheme::readDone, self);
}

void DesktopColorScheme::readDone(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
  if (!reply) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool olderPortal = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    // On cancel the object may already be gone, so this returns before data is used.
    if (cancelled) return;
    auto* self = static_cast<DesktopColorScheme*>(data);
    // Portals before ReadOne answer Read, with the value wrapped once more.
    if (olderPortal && !self->askedOlderPortal_) {
      self->askedOlderPortal_ = true;
      g_dbus_proxy_call(self->proxy_, "Read", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE, -1,
                        self->cancellable_, &DesktopColorScheme::readDone, self);
      return;
    }
    log::info(log::domain::settings, "the desktop portal gives no colour scheme; the toolkit's setting stands");
    return;
  }
  // In both reply forms the value is child 0; portalValue strips the extra variant layers.
  GVariant* value = g_variant_get_child_value(reply, 0);
  static_cast<DesktopColorScheme*>(data)->portalValue(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void DesktopColorScheme::portalSignal(GDBusProxy*, const char*, const char* signal, GVariant* parameters,
                                      gpointer data) {
  // Other signals of the Settings interface, and payloads of another type, are ignored.
  if (std::string_view(signal) != "SettingChanged" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
    return;
  }
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The &s conversions borrow the strings from parameters, while v gives a new reference that is
  // released below.
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (std::string_view(space) == kNamespace && std::string_view(key) == kKey) {
    static_cast<DesktopColorScheme*>(data)->portalValue(value);
  }
  g_variant_unref(value);
}

void DesktopColorScheme::themeNameChanged(GObject* settings, GParamSpec*, gpointer data) {
  auto* self = static_cast<DesktopColorScheme*>(data);
  // The theme is read from the signal's object, while the prefer-dark flag stays the value read at
  // construction.
  const bool dark = self->desktopPreferDarkFlag_ || themeIsDark(settings);
  self->update([self, dark] { self->toolkitPrefersDark_ = dark; });
}

void DesktopColorScheme::portalValue(GVariant* value) {
  GVariant* inner = unwrapped(value);
  std::optional<bool> preference;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(inner);
    // Any other number, or a value that is not a uint32, leaves preference empty, which hands the
    // decision back to the toolkit.
    if (scheme == 1) preference = true;
    if (scheme == 2) preference = false;
  }
  g_variant_unref(inner);
  update([this, preference] { portalPrefersDark_ = preference; });
}

void DesktopColorScheme::update(std::function<void()> change) {
  // Suppose the toolkit says light and the portal now says dark: before is false, after is true,
  // so changed_(true) runs. A toolkit change made while the portal has an answer leaves the result
  // unchanged and calls nothing.
  const bool before = prefersDark();
  change();
  if (prefersDark() != before && changed_) changed_(prefersDark());
}

}  // namespace bv
