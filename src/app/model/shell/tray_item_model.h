#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/app/app_model.h"
#include "app/model/app/staged_captures.h"
#include "app/model/attention/attention_model.h"
#include "app/model/panel/panel_sources.h"
#include "app/model/shell/dock_menu.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"
#include "platform/services/tray_item.h"

namespace bv {

// The launcher menu as tray menu entries: the status line is a disabled
// entry, separators stay separators, actions keep their enabled state.
std::vector<TrayMenuItem> trayMenuItems(const std::vector<DockMenuItem>& items);

// What the tray item shows, without the bus: its look follows the tray label
// (the count of what waits for the user, or whether this computer works) and
// its menu is the launcher menu. Main thread only.
class TrayItemModel {
 public:
  struct Sources {
    MainQueue& queue;
    StagedCaptures& captures;
    std::shared_ptr<AttentionModel> attention;
    PanelRunner& runner;
    std::shared_ptr<AppModel> model;
    // The launcher menu as it is now; none before the app has its model.
    std::function<std::optional<std::vector<DockMenuItem>>()> menu;
  };

  explicit TrayItemModel(Sources sources);
  TrayItemModel(const TrayItemModel&) = delete;
  TrayItemModel& operator=(const TrayItemModel&) = delete;

  TrayAppearance appearance() const;
  std::vector<TrayMenuItem> menu() const;

  // Set on the main queue when the look differs from the one last set.
  Observable<TrayAppearance>& appearanceChanges() { return appearanceChanges_; }
  // Counts up on the main queue when what the menu is made of may have
  // changed; the menu itself is read when the tray asks for it.
  Observable<std::uint64_t>& menuRevision() { return menuRevision_; }

 private:
  std::vector<Subscription> followSources();

  Sources s_;
  Observable<TrayAppearance> appearanceChanges_;
  Observable<std::uint64_t> menuRevision_;
  std::vector<Subscription> following_;
};

}  // namespace bv
