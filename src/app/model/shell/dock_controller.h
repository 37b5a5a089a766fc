#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/app/files_waiting_for_review.h"
#include "app/model/app/staged_captures.h"
#include "app/model/attention/attention_model.h"
#include "app/model/shell/dock_tile.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/subscription.h"

namespace bv {

// Keeps the launcher badge at the number of captures, input requests and
// files for review that wait for the user, and clears it when the user looks at the main window.
// Main thread.
class DockController : public std::enable_shared_from_this<DockController> {
 public:
  static constexpr double kStaleSeconds = 60;

  static std::shared_ptr<DockController> create(MainQueue& queue, DockTile& tile);

  // Follows the sources (held weakly); a second call replaces the first.
  void attach(std::weak_ptr<StagedCaptures> captures, std::weak_ptr<AttentionModel> attention,
              std::weak_ptr<FilesWaitingForReview> review = {});
  // Recomputes the badge from the sources as they are now.
  void updateBadge();
  // A window became the one the user works in; the main window clears the
  // badge until a source changes again.
  void windowDidBecomeMain(std::string_view identifier);

  // The text the badge shows, none when it is cleared.
  const std::optional<std::string>& badgeLabel() const { return badgeLabel_; }

 private:
  DockController(MainQueue& queue, DockTile& tile) : queue_(queue), tile_(tile) {}
  void clearBadge();
  // One recount per turn of the main loop, however many sources changed.
  void recountSoon();

  MainQueue& queue_;
  DockTile& tile_;
  std::weak_ptr<StagedCaptures> captures_;
  std::weak_ptr<AttentionModel> attention_;
  std::weak_ptr<FilesWaitingForReview> review_;
  std::vector<Subscription> subscriptions_;
  bool recountQueued_ = false;
  std::optional<std::string> badgeLabel_;
  bool attached_ = false;
};

}  // namespace bv
