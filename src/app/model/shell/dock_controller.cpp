/*
 * Keeps the launcher badge at the sum of staged captures, input requests and files waiting for
 * review. attach subscribes to each source that is still alive, and any change calls recountSoon.
 * recountSoon posts at most one updateBadge to the main queue until that one runs, so a burst of
 * changes gives one recount. updateBadge sums whichever sources still exist and clears the badge
 * at zero. Otherwise it sets the count and label and asks the attention model to refresh if stale.
 */
#include "app/model/shell/dock_controller.h"

#include <utility>

#include "core/text/number_text.h"

namespace bv {

std::shared_ptr<DockController> DockController::create(MainQueue& queue, DockTile& tile) {
  // The constructor is private, so every instance is owned by a shared_ptr and weak_from_this
  // works in the callbacks.
  return std::shared_ptr<DockController>(new DockController(queue, tile));
}

void DockController::attach(std::weak_ptr<StagedCaptures> captures, std::weak_ptr<AttentionModel> attention,
                            std::weak_ptr<FilesWaitingForReview> review) {
  captures_ = std::move(captures);
  attention_ = std::move(attention);
  review_ = std::move(review);
  // Dropping the old subscriptions first means a second attach stops following the sources it
  // replaces.
  subscriptions_.clear();
  attached_ = true;
  // Any source changing recounts; the current counts come at once.
  const auto onChange = [weak = weak_from_this()](const auto&) {
    if (auto self = weak.lock()) self->recountSoon();
  };
  if (const auto captures = captures_.lock()) subscriptions_.push_back(captures->stagedCount().subscribe(onChange));
  if (const auto attention = attention_.lock()) subscriptions_.push_back(attention->inputRequests.subscribe(onChange));
  if (const auto review = review_.lock()) subscriptions_.push_back(review->waitingForReview().subscribe(onChange));
}

void DockController::recountSoon() {
  // exchange returns the flag's old value, so a recount already posted absorbs this change.
  if (std::exchange(recountQueued_, true)) return;
  queue_.post([weak = weak_from_this()] {
    if (const auto self = weak.lock()) {
      // The flag is cleared before recounting, so a change made during updateBadge posts a fresh
      // recount.
      self->recountQueued_ = false;
      self->updateBadge();
    }
  });
}

void DockController::updateBadge() {
  std::int64_t count = 0;
  if (auto captures = captures_.lock()) count += static_cast<std::int64_t>(captures->stagedCount().get());
  const auto attention = attention_.lock();
  if (attention) count += static_cast<std::int64_t>(attention->inputRequests.get().size());
  if (auto review = review_.lock()) count += static_cast<std::int64_t>(review->waitingForReview().get());
  if (count < 1) {
    clearBadge();
    return;
  }
  badgeLabel_ = text::decimal(count);
  tile_.setBadgeCount(count);
  // Held weakly and posted, so a stale refresh never runs on an attention model that has gone
  // away.
  queue_.post([weakAttention = std::weak_ptr(attention)] {
    if (auto attention = weakAttention.lock()) attention->refreshIfStale(kStaleSeconds);
  });
}

void DockController::windowDidBecomeMain(std::string_view identifier) {
  // Only the window named "main" clears the badge, and only once sources are attached.
  if (!attached_ || identifier != "main") return;
  queue_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->clearBadge();
  });
}

void DockController::clearBadge() {
  badgeLabel_.reset();
  tile_.clearBadge();
}

}  // namespace bv
