#include "platform/linux/portal/portal_global_keys.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/concurrency/main_thread.h"

namespace bv {

namespace {

// The one session that holds a monitor's key.
class PortalMonitor final : public GlobalKeyMonitoring::Monitor {
 public:
  explicit PortalMonitor(std::unique_ptr<PortalShortcutSession> session) : session_(std::move(session)) {}

 private:
  std::unique_ptr<PortalShortcutSession> session_;
};

}  // namespace

std::optional<std::string> PortalGlobalHotKey::unavailableReason() {
  if (portal_.offered() == false) return std::string(GlobalShortcutsPortal::kNoPortal);
  return std::nullopt;
}

std::optional<std::string> PortalGlobalHotKey::grab(std::function<void()> pressed) {
  assertOnMainThread();
  if (session_) return std::nullopt;
  // Each event reaches the controller through the report, which outlives
  // the session that calls it.
  session_ = portal_.open(
      {{kShortcutId, "Open Brivanta's quick capture panel", kPreferredTrigger}},
      {.bound =
           [this](const std::vector<BoundShortcut>& shortcuts) {
             // A desktop that lets the user pick the key later (KDE) binds
             // it with no key, or leaves it out until then.
             std::string trigger;
             for (const auto& shortcut : shortcuts) {
               if (shortcut.id == kShortcutId) trigger = shortcut.trigger;
             }
             if (report_) report_({.held = true, .trigger = trigger, .problem = std::nullopt, .unsupported = false});
           },
       .activated =
           [pressed = std::move(pressed)](const std::string& id) {
             if (id == kShortcutId) pressed();
           },
       .ended =
           [this](const PortalShortcutsEnd& end) {
             if (report_)
               report_({.held = false, .trigger = {}, .problem = end.reason, .unsupported = end.unsupported});
             session_.reset();
           }});
  return std::nullopt;
}

void PortalGlobalHotKey::release() {
  assertOnMainThread();
  session_.reset();
}

std::unique_ptr<GlobalKeyMonitoring::Monitor> PortalKillSwitch::start(std::function<void()> pressed,
                                                                      std::function<void()> failed) {
  assertOnMainThread();
  // Said once, whichever way the watch is lost first.
  auto failOnce = [failed = std::make_shared<std::function<void()>>(std::move(failed))] {
    if (auto call = std::exchange(*failed, nullptr)) call();
  };
  return std::make_unique<PortalMonitor>(portal_.open(
      {{kShortcutId, "Stop Brivanta's computer-use session", kPreferredTrigger}},
      {.bound =
           [failOnce](const std::vector<BoundShortcut>& shortcuts) {
             // A desktop that lets the user pick the key later
             // (KDE) binds it with no key, or leaves it out:
             // then no key reaches the switch from elsewhere.
             const bool keyed = std::any_of(shortcuts.begin(), shortcuts.end(),
                                            [](const auto& s) { return s.id == kShortcutId && !s.trigger.empty(); });
             if (!keyed) failOnce();
           },
       .activated =
           [pressed = std::move(pressed)](const std::string& id) {
             if (id == kShortcutId) pressed();
           },
       .ended = [failOnce](const PortalShortcutsEnd&) { failOnce(); }}));
}

}  // namespace bv
