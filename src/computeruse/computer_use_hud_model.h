#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "computeruse/computer_use_controller.h"
#include "computeruse/hud_content.h"
#include "computeruse/kill_switch.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"

namespace bv {

// The computer-use panel without its toolkit: the application picker, the
// observe, arm and stop buttons, the error line, and the kill switch, which
// is installed exactly while the session is armed. Main thread.
class ComputerUseHUDModel : public std::enable_shared_from_this<ComputerUseHUDModel> {
 public:
  // The HUD asks for at most this much of a window.
  static constexpr std::int64_t kMaxDepth = 6;
  static constexpr std::int64_t kMaxNodes = 180;
  static constexpr std::int64_t kMaxSteps = 25;
  static constexpr double kIdleTimeoutSeconds = 120;

  // `keys` may be null (no global monitor on this platform). Both outlive
  // the model.
  static std::shared_ptr<ComputerUseHUDModel> create(MainQueue& queue, ComputerUseController& controller,
                                                     GlobalKeyMonitoring* keys, std::int32_t ownPid);
  ~ComputerUseHUDModel();
  ComputerUseHUDModel(const ComputerUseHUDModel&) = delete;
  ComputerUseHUDModel& operator=(const ComputerUseHUDModel&) = delete;

  ComputerUseController& controller() { return controller_; }
  HUDContent content() const;
  // Set on the main queue after each change of the content.
  Observable<HUDContent>& contentChanges() { return contentChanges_; }

  // Lists the applications anew and tests the trust; the selection stays
  // while its application is still listed, else moves to the first.
  void refreshApps();
  void select(std::optional<std::int32_t> pid);
  void observeSelected();
  void armSelected();
  void stop();
  // A key press in the panel: true when it was the kill switch while armed
  // (it is then not passed on).
  bool handleLocalKey(KillSwitchKey key);

  // Whether the kill switch watches the keyboard now.
  bool killSwitchInstalled() const { return localMonitor_; }
  bool globalKillSwitchInstalled() const { return globalMonitor_ != nullptr; }

 private:
  ComputerUseHUDModel(MainQueue& queue, ComputerUseController& controller, GlobalKeyMonitoring* keys,
                      std::int32_t ownPid);

  void followState(const SessionState& state);
  // Every value the content is made of sets it anew.
  std::vector<Subscription> followContent();
  std::optional<RunningAppChoice> selected() const;
  void armWith(const RunningAppChoice& app, std::optional<AXRect> frame);
  // Work that comes back later reaches the model only while it exists.
  template <class F>
  auto guarded(F fn) {
    return [weak = weak_from_this(), fn = std::move(fn)](const auto&... args) {
      if (weak.lock()) fn(args...);
    };
  }

  MainQueue& queue_;
  ComputerUseController& controller_;
  GlobalKeyMonitoring* keys_;
  const std::int32_t ownPid_;
  Observable<std::vector<RunningAppChoice>> apps_;
  Observable<std::optional<std::int32_t>> selectedPid_;
  Observable<std::optional<std::string>> errorText_;
  Observable<bool> trusted_;
  Observable<bool> busy_;
  Observable<bool> globalFailed_;
  Observable<HUDContent> contentChanges_;
  std::vector<Subscription> contentSources_;
  bool localMonitor_ = false;
  std::unique_ptr<GlobalKeyMonitoring::Monitor> globalMonitor_;
  Subscription stateSubscription_;
};

}  // namespace bv
