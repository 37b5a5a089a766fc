/*
 * Fakes for the sources the This Mac settings form reads, plus SettingsViewTest, which builds a
 * ThisMacSettingsModel over AppModelTest's app model with them. Each fake starts off, unpaired or
 * empty; tests change its observables or fields, drain the queue and read the form's content.
 * setPaired moves the app model's runner and the settings runner together, because the form reads
 * both.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/model/app/app_model_fixture.h"
#include "app/settings/this_mac/settings_window_sources.h"
#include "app/settings/this_mac/this_mac_settings_model.h"
#include "theme/theme_appearance_store.h"

namespace bv::test {

class FakeSettingsRunner final : public SettingsRunner {
 public:
  // Starts unpaired with status "Not paired", the same as setPaired(false) leaves it.
  explicit FakeSettingsRunner(MainQueue& queue)
      : paired(queue, false), status(queue, "Not paired"), slug(queue, {}), failure(queue, {}) {}
  Observable<bool>& isPaired() override { return paired; }
  Observable<std::string>& statusText() override { return status; }
  Observable<std::optional<std::string>>& pairedWorkspaceSlug() override { return slug; }
  Observable<std::optional<std::string>>& unpairFailure() override { return failure; }

  Observable<bool> paired;
  Observable<std::string> status;
  Observable<std::optional<std::string>> slug;
  Observable<std::optional<std::string>> failure;
};

class FakeSettingsKeepAwake final : public SettingsKeepAwake {
 public:
  // setMode sets the observable at once, so a chosen mode shows without any controller.
  explicit FakeSettingsKeepAwake(MainQueue& queue) : currentMode(queue, KeepAwakeMode::off), line(queue, "") {}
  Observable<KeepAwakeMode>& mode() override { return currentMode; }
  Observable<std::string>& statusLine() override { return line; }
  void setMode(KeepAwakeMode mode) override { currentMode.set(mode); }

  Observable<KeepAwakeMode> currentMode;
  Observable<std::string> line;
};

// A shortcut that is taken unless `grabFailure` says why not, like the
// quick-capture controller's.
class FakeSettingsQuickCapture final : public SettingsQuickCapture {
 public:
  // Off and inactive, with "Super+Shift+." as the key text.
  explicit FakeSettingsQuickCapture(MainQueue& queue)
      : active(queue, false), problem(queue, {}), status(queue, {HotKeyStatus::Phase::off, "Super+Shift+."}) {}
  bool isHotKeyEnabled() const override { return enabled_; }
  Observable<bool>& hotKeyActive() override { return active; }
  Observable<std::optional<std::string>>& hotKeyProblem() override { return problem; }
  Observable<HotKeyStatus>& hotKeyStatus() override { return status; }
  std::string desktopShortcutCommand() const override { return "brivanta --action=quick-capture"; }
  // Off clears active and problem. On with grabFailure sets only the problem, so active stays as
  // it was. On without one sets active and clears the problem. enabled_ keeps the choice either
  // way.
  void setHotKeyEnabled(bool enabled) override {
    enabled_ = enabled;
    if (!enabled) {
      active.set(false);
      problem.set(std::nullopt);
    } else if (grabFailure) {
      problem.set(grabFailure);
    } else {
      active.set(true);
      problem.set(std::nullopt);
    }
  }
  void show() override { ++shows; }

  std::optional<std::string> grabFailure;
  int shows = 0;
  Observable<bool> active;
  Observable<std::optional<std::string>> problem;
  Observable<HotKeyStatus> status;

 private:
  bool enabled_ = false;
};

class FakeLoginItem final : public LoginItem {
 public:
  bool isEnabled() override { return enabled; }
  void setEnabled(bool value) override {
    // Counted before the throw, so a failed attempt counts too and leaves enabled as it was.
    ++changes;
    if (failure) throw std::runtime_error(*failure);
    enabled = value;
  }
  bool enabled = false;
  std::optional<std::string> failure;
  int changes = 0;
};

class FakeOwnerAvailability final : public OwnerConfirmationAvailability {
 public:
  // Ignores the stop token; nullopt means owner confirmation is available.
  std::optional<std::string> unavailableReason(std::stop_token) override { return reason; }
  std::optional<std::string> reason;
};

// A settings form over an app model on fakes; its background work runs when
// the test settles.
class SettingsViewTest : public AppModelTest {
 public:
  // Without workspaceName the form knows no workspace names.
  std::shared_ptr<ThisMacSettingsModel> makeView(
      std::function<std::optional<std::string>(const std::string&)> workspaceName = {}) {
    // As the app wires it: the model follows the runner controller's pairing.
    model->followPaired(settingsRunner.paired);
    return ThisMacSettingsModel::create({.queue = queue,
                                         .defaults = defaults,
                                         .model = model,
                                         .theme = themeStore,
                                         .runner = settingsRunner,
                                         .keepAwake = keepAwake,
                                         .quickCapture = quickCapture,
                                         .loginItem = loginItem,
                                         .ownerConfirmation = owner,
                                         .background = background,
                                         .openURL = [this](const std::string& url) { opened.push_back(url); },
                                         .workspaceName = std::move(workspaceName)});
  }

  // The runner controller and the runner the app model drives are one object.
  void setPaired(bool paired, std::optional<std::string> slug = std::nullopt) {
    // The app model's runner first, then the settings runner's observables; the status text is
    // "Ready" or "Not paired".
    runner->paired = paired;
    settingsRunner.paired.set(paired);
    settingsRunner.slug.set(std::move(slug));
    settingsRunner.status.set(paired ? "Ready" : "Not paired");
  }

  ThemeAppearanceStore themeStore{defaults, queue};
  FakeSettingsRunner settingsRunner{queue};
  FakeSettingsKeepAwake keepAwake{queue};
  FakeSettingsQuickCapture quickCapture{queue};
  // Shared with the form; the test keeps its pointer to set failures and read the change count.
  std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
  std::shared_ptr<FakeOwnerAvailability> owner = std::make_shared<FakeOwnerAvailability>();
  // Each URL the form asked to open, in order.
  std::vector<std::string> opened;
};

}  // namespace bv::test
