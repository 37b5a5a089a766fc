#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "api/identity/owner_confirming.h"
#include "api/records/device_power_state.h"
#include "core/concurrency/observable.h"
#include "platform/services/login_item.h"
#include "quickcapture/quick_capture_controller.h"

namespace bv {

// The runner controller as the settings read it. Main thread.
class SettingsRunner {
 public:
  virtual ~SettingsRunner() = default;
  virtual Observable<bool>& isPaired() = 0;
  // The one-line status, such as "Ready" or "Not paired".
  virtual Observable<std::string>& statusText() = 0;
  virtual Observable<std::optional<std::string>>& pairedWorkspaceSlug() = 0;
  // Why the last unpairing left the device key or tokens stored; none after
  // one that deleted them.
  virtual Observable<std::optional<std::string>>& unpairFailure() = 0;
};

// The keep-awake controller. Main thread.
class SettingsKeepAwake {
 public:
  virtual ~SettingsKeepAwake() = default;
  virtual Observable<KeepAwakeMode>& mode() = 0;
  virtual Observable<std::string>& statusLine() = 0;
  virtual void setMode(KeepAwakeMode mode) = 0;
};

// The quick-capture controller's global shortcut and panel. Main thread.
class SettingsQuickCapture {
 public:
  virtual ~SettingsQuickCapture() = default;
  // The user's choice, held or not.
  virtual bool isHotKeyEnabled() const = 0;
  // True only while the shortcut is really held.
  virtual Observable<bool>& hotKeyActive() = 0;
  // Why the shortcut is not held although it is enabled.
  virtual Observable<std::optional<std::string>>& hotKeyProblem() = 0;
  virtual Observable<HotKeyStatus>& hotKeyStatus() = 0;
  // The command line that opens quick capture, for a shortcut of the
  // desktop's own.
  virtual std::string desktopShortcutCommand() const = 0;
  virtual void setHotKeyEnabled(bool enabled) = 0;
  virtual void show() = 0;
};

}  // namespace bv
