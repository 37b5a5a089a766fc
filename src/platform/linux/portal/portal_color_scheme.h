#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "platform/linux/glib/glib_ptr.h"
#include "theme/color_scheme_portal.h"

namespace bv {

// The desktop portal's "color-scheme" setting (org.freedesktop.appearance)
// on the session bus, read once and then followed through SettingChanged.
// Without a portal, or one that has no such setting, nothing is reported.
// Main thread (the default main context).
class PortalColorScheme final : public ColorSchemePortal {
 public:
  PortalColorScheme();
  ~PortalColorScheme() override;
  PortalColorScheme(const PortalColorScheme&) = delete;
  PortalColorScheme& operator=(const PortalColorScheme&) = delete;

  void follow(std::function<void(std::optional<bool>)> changed) override;

 private:
  static void proxyReady(GObject* source, GAsyncResult* result, gpointer self);
  static void readDone(GObject* source, GAsyncResult* result, gpointer self);
  static void portalSignal(GDBusProxy* proxy, const char* sender, const char* signal, GVariant* parameters,
                           gpointer self);
  void read(const char* method);
  // The portal's value: 1 prefers dark, 2 prefers light, 0 no preference.
  void portalValue(GVariant* value);

  std::function<void(std::optional<bool>)> changed_;
  bool askedOlderPortal_ = false;
  glib::ObjectPtr<GCancellable> cancellable_;
  glib::ObjectPtr<GDBusProxy> proxy_;
};

}  // namespace bv
