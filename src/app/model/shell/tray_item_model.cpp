#include "app/model/shell/tray_item_model.h"

#include "app/model/panel/panel_texts.h"
#include "app/model/panel/tray_appearance.h"
#include "app/model/shell/menu_bar_label.h"
#include "core/concurrency/main_thread.h"

namespace bv {

// Converts launcher items one for one, so entries keep the menu's order.
std::vector<TrayMenuItem> trayMenuItems(const std::vector<DockMenuItem>& items) {
  std::vector<TrayMenuItem> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    switch (item.kind) {
      case DockMenuItem::Kind::separator:
        out.push_back({.label = {}, .enabled = false, .separator = true, .action = {}});
        break;
      case DockMenuItem::Kind::status:
        // Status lines are always disabled and never carry an action.
        out.push_back({.label = item.title, .enabled = false, .separator = false, .action = {}});
        break;
      case DockMenuItem::Kind::action:
        out.push_back({.label = item.title,
                       .enabled = item.enabled,
                       .separator = false,
                       .action = item.action,
                       .description = item.enabled ? std::string() : item.whyDisabled});
        break;
    }
  }
  return out;
}

// Members are set up in order: s_ is ready before appearance() reads it, and appearanceChanges_
// exists before followSources subscribes callbacks that write to it.
TrayItemModel::TrayItemModel(Sources sources)
    : s_(std::move(sources)),
      appearanceChanges_(s_.queue, appearance()),
      menuRevision_(s_.queue, 0),
      following_(followSources()) {}

TrayAppearance TrayItemModel::appearance() const {
  assertOnMainThread();
  const std::size_t staged = s_.captures.stagedCount().get();
  const std::size_t requests = s_.attention->inputRequests.get().size();
  const auto label = menuBarLabel(staged, requests, s_.runner.activeWork().get().has_value());
  return trayAppearance(label.text, label.symbol, panel_text::needsYouSummary(staged, requests));
}

std::vector<TrayMenuItem> TrayItemModel::menu() const {
  assertOnMainThread();
  // No menu callback, or a callback that returns none, gives an empty tray menu.
  auto items = s_.menu ? s_.menu() : std::nullopt;
  return items ? trayMenuItems(*items) : std::vector<TrayMenuItem>{};
}

std::vector<Subscription> TrayItemModel::followSources() {
  assertOnMainThread();
  // Only a look other than the one last set is a change.
  auto onLabel = [this](const auto&) {
    // Recomputes from all three label sources whichever one fired, so the argument is ignored.
    if (auto now = appearance(); now != appearanceChanges_.get()) appearanceChanges_.set(std::move(now));
  };
  // Only the change matters to listeners; counting up makes each revision differ from the last.
  auto onMenu = [this](const auto&) { menuRevision_.set(menuRevision_.get() + 1); };
  std::vector<Subscription> out;
  // Captures, input requests and active work shape the label; every later source only invalidates
  // the menu.
  out.push_back(s_.captures.stagedCount().subscribe(onLabel));
  out.push_back(s_.attention->inputRequests.subscribe(onLabel));
  out.push_back(s_.runner.activeWork().subscribe(onLabel));
  out.push_back(s_.runner.statusText().subscribe(onMenu));
  out.push_back(s_.runner.isPaired().subscribe(onMenu));
  out.push_back(s_.model->runnerPaused.subscribe(onMenu));
  out.push_back(s_.model->keyring.subscribe(onMenu));
  out.push_back(s_.model->signOutState.subscribe(onMenu));
  // The sentence of what a device still listed waits for.
  out.push_back(s_.model->deviceStillListed.subscribe(onMenu));
  // What "Pair this computer…" follows.
  out.push_back(s_.model->phase.subscribe(onMenu));
  out.push_back(s_.model->pairingPhase.subscribe(onMenu));
  out.push_back(s_.model->workspaceSlug.subscribe(onMenu));
  return out;
}

}  // namespace bv
