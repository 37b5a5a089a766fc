#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/center/capture_center.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"
#include "numbers/metric_number.h"

namespace bv {

// What the confirmation sheet shows of one staged capture and what its
// controls do; the sheet's own state is the chosen target and the ticked
// metrics. Every action goes to the capture center. Main thread.
class CaptureConfirmSheetModel {
 public:
  static constexpr std::string_view kHeadline = "Use this tab for your weekly review?";
  static constexpr std::string_view kWhereItGoes = "Where it goes";
  static constexpr std::string_view kNoTargets =
      "No weekly review is waiting for dashboard evidence. Start one from Agent → Runs.";
  static constexpr std::string_view kTargetTitle = "Workspace and run";
  static constexpr std::string_view kNothingLeft =
      "Nothing has left this computer yet. Values are checked here before they're saved.";

  struct Row {
    std::string key;
    std::string label;
    std::string value;
    std::string unit;
    std::string observed;
    bool included = false;
    bool operator==(const Row&) const = default;
  };
  struct TargetEntry {
    std::string id;
    std::string title;
    bool operator==(const TargetEntry&) const = default;
  };
  // What of the sheet can change while it is open.
  struct Content {
    std::vector<Row> rows;
    std::vector<TargetEntry> targets;
    std::optional<std::string> target;
    std::optional<std::string> notice;
    std::string confirmTitle;
    bool confirmEnabled = false;
    bool operator==(const Content&) const = default;
  };

  // Starts with every metric ticked and the first target chosen. Values are
  // shown in the user's convention `mark` ("1234,56" to a German user).
  CaptureConfirmSheetModel(MainQueue& queue, CaptureCenter& center, StagedCapture capture,
                           metric_number::DecimalMark mark);
  CaptureConfirmSheetModel(const CaptureConfirmSheetModel&) = delete;
  CaptureConfirmSheetModel& operator=(const CaptureConfirmSheetModel&) = delete;

  Content content() const;
  // Set on the main thread whenever what the sheet shows may have changed.
  Observable<Content>& contentChanges() { return contentChanges_; }

  const StagedCapture& capture() const { return capture_; }
  // The adapter's id, " v" and its version.
  std::string adapterBadge() const;
  const std::string& pageTitle() const { return capture_.message.page.title; }
  // The origin followed by the path.
  std::string pageLocation() const;
  std::vector<Row> rows() const;
  // One line per destination of the capture, in its order.
  std::vector<std::string> destinationLines() const;
  // "workspace · run" per target, in the server's order.
  std::vector<TargetEntry> targetEntries() const;
  bool showsTargetPicker() const { return !center_.targets().get().empty(); }
  const std::optional<std::string>& target() const { return target_; }
  std::optional<std::string> notice() const { return center_.confirmationNotice().get(); }
  std::string confirmTitle() const;
  bool confirmEnabled() const;

  void setIncluded(const std::string& key, bool included);
  void chooseTarget(const std::string& inputRequestId);
  void refresh();
  void discard();
  // Sends the ticked metrics for the chosen target (the first when none was
  // chosen); nothing when that target is no longer listed.
  void confirm();

 private:
  void targetsChanged(const std::vector<InputRequestItem>& targets);
  void notify();

  CaptureCenter& center_;
  const StagedCapture capture_;
  const metric_number::DecimalMark mark_;
  std::optional<std::string> target_;
  std::set<std::string> includedKeys_;
  Observable<Content> contentChanges_;
  std::vector<Subscription> subscriptions_;
};

// The line shown for a destination's raw value; the raw text itself for one
// the table does not know.
std::string destinationCopy(std::string_view rawValue);

}  // namespace bv
