#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/attention/attention_model.h"
#include "app/model/panel/menu_bar_panel_model.h"
#include "app/model/shell/app_theme_store.h"
#include "app/model/shell/capture_center_sources.h"
#include "app/model/shell/dock_menu.h"
#include "app/model/shell/panel_services.h"
#include "app/model/shell/tray_item_model.h"
#include "app/shell/app_services.h"
#include "app/shell/computer_use_assembly.h"
#include "app/shell/evidence_assembly.h"
#include "app/shell/feature_entries.h"
#include "app/shell/runner_services.h"
#include "app/views/menu_bar_panel_window.h"
#include "platform/linux/tray/status_notifier_item.h"

namespace bv {

// The tray item, its menu and its panel. Made after the main window's first
// frame: none of it shows there.
class TrayAssembly {
 public:
  struct Parts {
    ApplicationShell& shell;
    RunnerServices& runner;
    std::shared_ptr<CaptureCenterSources> captures;
    std::shared_ptr<AttentionModel> attention;
    ComputerUseAssembly& computerUse;
    EvidenceAssembly& evidence;
    AppThemeStore& theme;
    // What the features offer: their tray items go into the menu, and the
    // panel's quick actions run their menu commands.
    FeatureEntries features;
    // The launcher menu as it is now; none before the app has its model.
    std::function<std::optional<std::vector<DockMenuItem>>()> launcherMenu;
    // A short message to the user, and the app's quit.
    std::function<void(const std::string&)> notice;
    std::function<void()> terminate;
  };

  TrayAssembly(AppServices& services, Parts parts);
  TrayAssembly(const TrayAssembly&) = delete;
  TrayAssembly& operator=(const TrayAssembly&) = delete;

 private:
  void start();
  // The launcher menu with the panel's actions, for trays that show only the menu.
  std::optional<std::vector<DockMenuItem>> menu();

  AppServices& services_;
  Parts parts_;
  std::unique_ptr<AppPanelServices> panelServices_;
  std::unique_ptr<MenuBarPanelModel> panelModel_;
  std::unique_ptr<MenuBarPanelWindow> panelWindow_;
  std::unique_ptr<TrayItemModel> trayModel_;
  std::unique_ptr<StatusNotifierItem> tray_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace bv
