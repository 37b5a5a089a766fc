#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>

namespace bv {

// Whether the desktop asks apps for their dark look, and its changes: the
// desktop portal's "color-scheme" setting (org.freedesktop.appearance) when a
// portal answers with a preference, else what the toolkit's own settings
// said at start (the dark-variant setting or a dark theme). The portal is
// asked asynchronously; nothing blocks. Main thread; make it before anything
// sets the toolkit's dark variant.
class DesktopColorScheme {
 public:
  // `changed` runs on each change of prefersDark() after construction.
  explicit DesktopColorScheme(std::function<void(bool)> changed);
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

  bool prefersDark() const;

 private:
  static void proxyReady(GObject* source, GAsyncResult* result, gpointer self);
  static void readDone(GObject* source, GAsyncResult* result, gpointer self);
  static void portalSignal(GDBusProxy* proxy, const char* sender, const char* signal, GVariant* parameters,
                           gpointer self);
  static void themeNameChanged(GObject* settings, GParamSpec* spec, gpointer self);
  // The portal's value: 1 prefers dark, 2 prefers light, 0 no preference.
  void portalValue(GVariant* value);
  void update(std::function<void()> change);

  std::function<void(bool)> changed_;
  bool desktopPreferDarkFlag_ = false;
  bool toolkitPrefersDark_ = false;
  std::optional<bool> portalPrefersDark_;
  bool askedOlderPortal_ = false;
  GCancellable* cancellable_ = nullptr;
  GDBusProxy* proxy_ = nullptr;
  GObject* settings_ = nullptr;
};

}  // namespace bv
