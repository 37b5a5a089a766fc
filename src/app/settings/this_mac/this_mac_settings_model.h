#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app/app_model.h"
#include "app/settings/this_mac/settings_window_sources.h"
#include "app/settings/this_mac/this_mac_settings_content.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/observable_operators.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/concurrency/subscription.h"
#include "core/settings/defaults.h"
#include "theme/theme_appearance_store.h"

namespace bv {

// The "This computer" settings form without its toolkit: what each control shows,
// read from the long-lived object that owns its setting, and what each
// control does. It keeps only what lives with the window: the login item's
// last known state and failure, whether owner confirmation can work here,
// and a question waiting for the user. Main thread only.
class ThisMacSettingsModel : public std::enable_shared_from_this<ThisMacSettingsModel> {
 public:
  struct Sources {
    MainQueue& queue;
    // Holds "BvRequireDeviceAuth".
    Defaults& defaults;
    std::shared_ptr<AppModel> model;
    ThemeAppearanceStore& theme;
    SettingsRunner& runner;
    SettingsKeepAwake& keepAwake;
    SettingsQuickCapture& quickCapture;
    // Used on background work: shared with it.
    std::shared_ptr<LoginItem> loginItem;
    std::shared_ptr<OwnerConfirmationAvailability> ownerConfirmation;
    BackgroundWork& background;
    // Opens an address in the desktop's default browser.
    std::function<void(const std::string& url)> openURL;
    // The name of the workspace with this slug (such as "Beta GmbH" for
    // "beta"), when the app knows it; questions name the slug otherwise.
    std::function<std::optional<std::string>(const std::string& slug)> workspaceName = {};
  };

  // Starts reading the login item and asking whether owner confirmation can
  // work, each off the main thread.
  static std::shared_ptr<ThisMacSettingsModel> create(Sources sources);
  ThisMacSettingsModel(const ThisMacSettingsModel&) = delete;
  ThisMacSettingsModel& operator=(const ThisMacSettingsModel&) = delete;

  ThisMacSettingsContent content() const;

  // Set on the main queue after anything the form shows has changed, once
  // for changes that come together.
  Observable<ThisMacSettingsContent>& contentChanges() { return contentChanges_; }

  // This computer. The buttons do nothing while they are disabled.
  void pairThisMac();
  // Ends the wait for the browser's approval.
  void cancelPairing();
  void unlockKeyring();
  // Tries a sign-out (or unpairing) that could not finish again.
  void retrySignOut();
  // The Devices page of the workspace that still lists this computer.
  void openDevicesPage();
  // Leaves that device listed and forgets what was kept to revoke it.
  void dismissStillListed();
  // Asks first; confirmed, unpairs and then pairs with the workspace on screen.
  void switchWorkspace();
  // Asks first; confirmed, deletes this computer's device key and tokens.
  void unpair();
  void confirm();
  void cancelConfirmation();
  void setPaused(bool paused);
  void setKeepAwakeMode(KeepAwakeMode mode);
  void setStartAtLogin(bool enabled);
  // Quick Capture.
  void setHotKeyEnabled(bool enabled);
  void openQuickCapture();
  // Privacy.
  void setRequireDeviceAuth(bool required);
  // Appearance.
  void chooseTheme(ThemePaletteID palette);
  void chooseMode(ThemeModePreference mode);
  // The last section.
  void openMacSetupGuide();
  void openInBrowser();
  void signOut();

 private:
  enum class OwnerCheck { checking, available, unavailable };

  explicit ThisMacSettingsModel(Sources sources);
  void follow();
  // A change of the form's own, told with the sources' in one notice.
  void changed();
  void readLoginItem();
  void checkOwnerConfirmation();
  OffMainThread offMain() const;
  void loginItemRead(bool enabled, std::optional<std::string> error);
  void runnerPairedChanged(bool paired);

  // The form's sections, each filling its part of the content.
  void pairingRows(ThisMacSettingsContent& out) const;
  void thisMacRows(ThisMacSettingsContent& out) const;
  void quickCaptureRows(ThisMacSettingsContent& out) const;
  void privacyRows(ThisMacSettingsContent& out) const;
  void appearanceRows(ThisMacSettingsContent& out) const;
  void lastRows(ThisMacSettingsContent& out) const;

  bool signedIn() const;
  bool pairingBusy() const;
  bool switchAvailable() const;

  Sources s_;
  Observable<ThisMacSettingsContent> contentChanges_;
  CoalescedNotice changes_;
  std::vector<Subscription> following_;
  Defaults::Observation deviceAuthObservation_;

  bool startAtLogin_ = false;
  // True while the login item is read or changed.
  bool loginItemBusy_ = true;
  std::optional<std::string> startAtLoginError_;
  OwnerCheck ownerCheck_ = OwnerCheck::checking;
  std::optional<std::string> ownerUnavailableReason_;
  std::optional<SettingsConfirmation> confirmation_;
  // The workspace a confirmed switch pairs with once this computer is unpaired.
  std::optional<std::string> switchTo_;
};

}  // namespace bv
