/*
 * Test doubles for the four panel interfaces. Each fake keeps its observable values on the given
 * MainQueue with fixed starting values. Tests reach those values through the overridden getters,
 * which return mutable references. Each command is recorded as a counter or a string instead of
 * doing any work. The runner starts paired, with status "Ready" and slug "acme"; the other fakes
 * start empty, unarmed or unset. FakePanelServices appends one tag per call to `calls`, so a test
 * can check both which services ran and in what order.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/panel/panel_sources.h"
#include "core/concurrency/main_queue.h"

namespace bv::test {

class FakePanelRunner final : public PanelRunner {
 public:
  explicit FakePanelRunner(MainQueue& queue)
      : activeWork_(queue, std::nullopt), paired_(queue, true), status_(queue, "Ready"), slug_(queue, "acme") {}
  // Counts cancelActiveWork calls only; activeWork keeps whatever value the test last set.
  int cancels = 0;

  Observable<std::optional<ActiveWorkSnapshot>>& activeWork() override { return activeWork_; }
  Observable<bool>& isPaired() override { return paired_; }
  Observable<std::string>& statusText() override { return status_; }
  Observable<std::optional<std::string>>& pairedWorkspaceSlug() override { return slug_; }
  void cancelActiveWork() override { ++cancels; }

 private:
  Observable<std::optional<ActiveWorkSnapshot>> activeWork_;
  Observable<bool> paired_;
  Observable<std::string> status_;
  Observable<std::optional<std::string>> slug_;
};

class FakePanelCaptures final : public PanelCaptures {
 public:
  explicit FakePanelCaptures(MainQueue& queue) : staged_(queue, {}) {}
  // Ids passed to present, in call order, with duplicates kept.
  std::vector<std::string> presented;
  Observable<std::vector<StagedCaptureInfo>>& staged() override { return staged_; }
  void present(const std::string& id) override { presented.push_back(id); }

 private:
  Observable<std::vector<StagedCaptureInfo>> staged_;
};

class FakeComputerUse final : public PanelComputerUse {
 public:
  explicit FakeComputerUse(MainQueue& queue) : armed_(queue, false) {}
  int shows = 0;
  Observable<bool>& isArmed() override { return armed_; }
  void show() override { ++shows; }

 private:
  Observable<bool> armed_;
};

class FakePanelServices final : public PanelServices {
 public:
  explicit FakePanelServices(MainQueue& queue)
      : tint_(queue, std::nullopt), lines_(queue, {}), captureUnavailable_(queue, std::nullopt) {}
  // What was called, in order.
  std::vector<std::string> calls;
  Observable<std::optional<std::string>>& tintHex() override { return tint_; }
  Observable<std::vector<std::string>>& intakeStatusLines() override { return lines_; }
  Observable<std::optional<std::string>>& screenCaptureUnavailable() override { return captureUnavailable_; }
  void showQuickCapture() override { calls.push_back("quickCapture"); }
  void showEvidenceReview() override { calls.push_back("evidenceReview"); }
  void beginScreenCapture() override { calls.push_back("screenCapture"); }
  // The argument is folded into the tag as "open <url>", so the single `calls` vector records both
  // the call and its target.
  void openURL(const std::string& url) override { calls.push_back("open " + url); }
  void terminate() override {
    calls.push_back("terminate");
    // Runs after the tag is pushed, so a handler that reads `calls` already sees "terminate"; an
    // empty function is skipped.
    if (onTerminate) onTerminate();
  }
  std::function<void()> onTerminate;

 private:
  Observable<std::optional<std::string>> tint_;
  Observable<std::vector<std::string>> lines_;
  Observable<std::optional<std::string>> captureUnavailable_;
};

}  // namespace bv::test
