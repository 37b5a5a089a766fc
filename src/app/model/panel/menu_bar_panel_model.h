#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/app/app_model.h"
#include "app/model/app/application_shell.h"
#include "app/model/attention/attention_model.h"
#include "app/model/panel/panel_content.h"
#include "app/model/panel/panel_sources.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/observable_operators.h"

namespace bv {

// The tray panel without its toolkit: what it shows, computed afresh from
// the long-lived objects, and what each of its buttons does. It keeps
// nothing of its own but the last content it announced. Main thread only.
class MenuBarPanelModel {
 public:
  struct Sources {
    MainQueue& queue;
    Clock& clock;
    std::shared_ptr<AppModel> model;
    ApplicationShell& application;
    PanelRunner& runner;
    PanelCaptures& captures;
    std::shared_ptr<AttentionModel> attention;
    PanelComputerUse& computerUse;
    PanelServices& services;
  };

  explicit MenuBarPanelModel(Sources sources);
  MenuBarPanelModel(const MenuBarPanelModel&) = delete;
  MenuBarPanelModel& operator=(const MenuBarPanelModel&) = delete;

  PanelContent content() const;

  // Set on the main queue after anything the panel shows has changed, once
  // for changes that come together.
  Observable<PanelContent>& contentChanges() { return contentChanges_; }

  // The panel was shown: the input requests are fetched again at once.
  void panelShown();

  // The buttons. Those that need a paired computer or a signed-in session
  // do nothing while they are disabled.
  void openActiveRun();
  void stopActiveWork();
  void reviewCapture(const std::string& captureId);
  void openRun(const std::string& runId);
  void perform(PanelQuickAction::Kind action);
  // A line about the files and captures handed in: the review window, which
  // lists them, comes forward.
  void openEvidenceReview();
  void togglePause();
  // Asks for pairing with the workspace on screen, as often as the user
  // likes; while the keyring is locked, asks to unlock it instead.
  void pairThisMac();
  // The Devices page of the workspace that still lists this computer.
  void openDevicesPage();
  // Leaves that device listed and forgets what was kept to revoke it.
  void dismissStillListed();
  // The pairing row's second button: the sign-out again, or Cancel.
  void performSecond(PairingRow::Offer offer);
  void perform(PanelFooterButton::Kind action);

 private:
  bool runsEnabled() const;
  CoalescedNotice followSources();

  Sources s_;
  Observable<PanelContent> contentChanges_;
  CoalescedNotice following_;
};

}  // namespace bv
