#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "computeruse/kill_switch.h"
#include "platform/linux/portal/global_shortcuts_portal.h"
#include "quickcapture/quick_capture_controller.h"

namespace bv {

// The quick capture shortcut through the desktop's GlobalShortcuts portal
// (Wayland): bound as "quick-capture" with Super+Shift+. as the key it
// prefers; the desktop may assign another, which it reports. Main thread.
class PortalGlobalHotKey final : public GlobalHotKey {
 public:
  static constexpr const char* kShortcutId = "quick-capture";
  static constexpr const char* kPreferredTrigger = "LOGO+SHIFT+period";

  explicit PortalGlobalHotKey(GlobalShortcutsPortal& portal) : portal_(portal) {}

  std::optional<std::string> unavailableReason() override;
  std::optional<std::string> grab(std::function<void()> pressed) override;
  void release() override;
  bool answersLater() const override { return true; }
  void setReport(std::function<void(const HotKeyReport&)> report) override { report_ = std::move(report); }

 private:
  GlobalShortcutsPortal& portal_;
  std::function<void(const HotKeyReport&)> report_;
  std::unique_ptr<PortalShortcutSession> session_;
};

// The kill switch through the same portal: Ctrl+. is bound while a
// session is armed, and released with it. A bind that gives the switch no
// key counts as failed, as does the session's end. Main thread.
class PortalKillSwitch final : public GlobalKeyMonitoring {
 public:
  static constexpr const char* kShortcutId = "kill-switch";
  static constexpr const char* kPreferredTrigger = "CTRL+period";

  explicit PortalKillSwitch(GlobalShortcutsPortal& portal) : portal_(portal) {}

  // Once the desktop has said it offers the portal.
  bool available() const override { return portal_.offered().value_or(false); }
  std::unique_ptr<Monitor> start(std::function<void()> pressed, std::function<void()> failed) override;

 private:
  GlobalShortcutsPortal& portal_;
};

}  // namespace bv
