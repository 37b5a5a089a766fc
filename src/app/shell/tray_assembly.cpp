/*
 * Builds the tray icon, its menu and the panel window that the icon toggles, deferred by the
 * constructor to the first-frame start point. start() makes the panel services, then the panel
 * model and window, then the tray model and the status notifier item. It wires subscriptions so
 * that theme, intake status, appearance and menu revisions reach them. Each subscription is kept
 * in subscriptions_ so it lives as long as the assembly; the callbacks capture this.
 */
#include "app/shell/tray_assembly.h"

#include <utility>

#include "core/log/log.h"
#include "platform/linux/display/display_server.h"

namespace bv {

TrayAssembly::TrayAssembly(AppServices& services, Parts parts) : services_(services), parts_(std::move(parts)) {
  services.starts.at(StartPoint::firstFrame, [this] { start(); });
}

void TrayAssembly::start() {
  auto& evidence = parts_.evidence;
  const auto& commands = parts_.features.menu;
  // Panel services come first: the panel model below takes them by reference, and the status and
  // tint subscriptions write into them.
  panelServices_ = std::make_unique<AppPanelServices>(services_.queue, services_.urls, evidence.captureBlocked(),
                                                      AppPanelServices::Actions{
                                                          .notice = parts_.notice,
                                                          .terminate = parts_.terminate,
                                                          .quickCapture = commands.quickCapture,
                                                          .screenCapture = commands.captureScreenRegion,
                                                          .evidenceReview = commands.reviewFiles,
                                                      });
  // The status block shows the latest text of the local intake's parts.
  const auto refreshLines = [this] { panelServices_->setIntakeStatusLines(parts_.evidence.statusLines()); };
  // Each subscription that followStatus returns is moved into the list, so it stays alive with the
  // assembly.
  for (auto& subscription : evidence.followStatus(refreshLines)) subscriptions_.push_back(std::move(subscription));
  // The panel draws in the theme's tint.
  subscriptions_.push_back(parts_.theme.lookChanges().subscribe(
      [this](const ThemeLook& look) { panelServices_->tintHex().set(tintOnSurfaces(look)); }));
  panelModel_ = std::make_unique<MenuBarPanelModel>(
      MenuBarPanelModel::Sources{services_.queue, services_.clock, services_.model, parts_.shell, parts_.runner.panel(),
                                 *parts_.captures, parts_.attention, parts_.computerUse.panel(), *panelServices_});
  // The window is given the model, so the model is built first; being declared earlier, it is also
  // destroyed after the window.
  panelWindow_ = std::make_unique<MenuBarPanelWindow>(*panelModel_, focusRequestTime);
  services_.adopt(*panelWindow_);
  services_.desktop.keepWithMainWindow(panelWindow_->gobj());

  // The tray model asks for its menu through menu() below, which merges the feature items into the
  // launcher menu.
  trayModel_ = std::make_unique<TrayItemModel>(TrayItemModel::Sources{services_.queue, *parts_.captures,
                                                                      parts_.attention, parts_.runner.panel(),
                                                                      services_.model, [this] { return menu(); }});
  tray_ = std::make_unique<StatusNotifierItem>(
      services_.queue, trayModel_->appearance(),
      StatusNotifierCallbacks{
          .activate =
              [this](const TrayActivation& activation) {
                // An activation token, when the tray supplies one, becomes the window's startup id
                // before the window is toggled.
                if (activation.activationToken) panelWindow_->set_startup_id(*activation.activationToken);
                panelWindow_->toggleNearPointer();
              },
          .menu = [this] { return trayModel_->menu(); },
          .shownChanged =
              [said = false](bool shown) mutable {
                // Closing the main window only hides it; without a tray, a new
                // start of the app (its launcher) brings it back.
                if (shown || said) return;
                // said makes the warning appear at most once, however often the tray stops showing
                // the item.
                said = true;
                log::warning(
                    log::domain::app,
                    "no tray shows the app, so start Brivanta again to bring back its window after closing it");
              },
      });
  subscriptions_.push_back(
      trayModel_->appearanceChanges().subscribe([this](const TrayAppearance& look) { tray_->setAppearance(look); }));
  // A new revision only tells the tray to ask again; the menu itself comes from
  // trayModel_->menu().
  subscriptions_.push_back(trayModel_->menuRevision().subscribe([this](std::uint64_t) { tray_->menuChanged(); }));
  // The capture's item and the reason it gives.
  subscriptions_.push_back(
      evidence.captureBlocked().subscribe([this](const std::optional<std::string>&) { tray_->menuChanged(); }));
}

std::optional<std::vector<DockMenuItem>> TrayAssembly::menu() {
  auto items = parts_.launcherMenu();
  // No launcher menu yet means no menu at all; feature items are added only to an existing one.
  if (!items) return items;
  std::vector<DockMenuItem> features;
  for (const auto& item : parts_.features.trayItems) features.push_back(item());
  insertFeatureItems(*items, std::move(features));
  return items;
}

}  // namespace bv
