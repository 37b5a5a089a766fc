#pragma once

#include <memory>

#include "app/model/app/application_shell.h"
#include "app/model/attention/attention_model.h"
#include "app/model/attention/workspace_names.h"
#include "app/model/shell/app_theme_store.h"
#include "app/settings/icons/app_icon_store.h"
#include "app/settings/this_mac/settings_adapters.h"
#include "app/settings/views/settings_section_factories.h"
#include "app/settings/views/this_mac_settings_view.h"
#include "app/shell/app_services.h"
#include "app/shell/bridge_assembly.h"
#include "app/shell/feature_entries.h"
#include "app/shell/quick_capture_assembly.h"
#include "app/shell/runner_services.h"

namespace bv {

// The settings window: made when first asked for, and afresh each time it
// opens after being closed (the login item and polkit are read again then).
// Its sections show what the runner, the bridge and quick capture own.
class SettingsAssembly {
 public:
  struct Parts {
    // Brought forward with the window.
    ApplicationShell& shell;
    RunnerServices& runner;
    BridgeAssembly& bridge;
    QuickCaptureAssembly& quickCapture;
    AppThemeStore& theme;
    AppIconStore& icons;
    // Its input requests name the paired workspace.
    std::shared_ptr<AttentionModel> attention;
  };

  SettingsAssembly(AppServices& services, Parts parts);
  SettingsAssembly(const SettingsAssembly&) = delete;
  SettingsAssembly& operator=(const SettingsAssembly&) = delete;

  void show();
  // The File menu's "Settings…", which brings the app forward with the window.
  FeatureEntries entries();
  // Whether the window is on screen.
  bool shown() const { return window_ && window_->get_visible(); }

 private:
  void makeSections();

  AppServices& services_;
  Parts parts_;
  SettingsSectionFactories sections_;
  WorkspaceNames workspaceNames_;
  std::unique_ptr<ControllerSettingsRunner> runner_;
  std::unique_ptr<ControllerSettingsKeepAwake> keepAwake_;
  std::unique_ptr<ControllerSettingsQuickCapture> quickCapture_;
  std::unique_ptr<ThisMacSettingsView> window_;
};

}  // namespace bv
