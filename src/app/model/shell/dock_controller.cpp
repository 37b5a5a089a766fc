#include "app/model/shell/dock_controller.h"

#include <tuple>

#include "core/concurrency/observable_operators.h"
#include "core/text/number_text.h"

namespace bv {

std::shared_ptr<DockController> DockController::create(MainQueue& queue, DockTile& tile) {
  return std::shared_ptr<DockController>(new DockController(queue, tile));
}

void DockController::attach(std::weak_ptr<StagedCaptures> captures, std::weak_ptr<AttentionModel> attention) {
  captures_ = std::move(captures);
  attention_ = std::move(attention);
  subscription_.cancel();
  both_.reset();
  attached_ = true;
  const auto capturesNow = captures_.lock();
  const auto attentionNow = attention_.lock();
  auto onChange = [weak = weak_from_this()](const auto&) {
    if (auto self = weak.lock()) self->updateBadge();
  };
  // Either list changing recomputes; the current pair comes at once.
  if (capturesNow && attentionNow) {
    both_.emplace(combineLatest(capturesNow->stagedCount(), attentionNow->inputRequests));
    subscription_ = both_->subscribe(onChange);
  } else if (capturesNow) {
    subscription_ = capturesNow->stagedCount().subscribe(onChange);
  } else if (attentionNow) {
    subscription_ = attentionNow->inputRequests.subscribe(onChange);
  }
}

void DockController::updateBadge() {
  std::int64_t count = 0;
  if (auto captures = captures_.lock()) count += static_cast<std::int64_t>(captures->stagedCount().get());
  const auto attention = attention_.lock();
  if (attention) count += static_cast<std::int64_t>(attention->inputRequests.get().size());
  if (count < 1) {
    clearBadge();
    return;
  }
  badgeLabel_ = text::decimal(count);
  tile_.setBadgeCount(count);
  queue_.post([weakAttention = std::weak_ptr(attention)] {
    if (auto attention = weakAttention.lock()) attention->refreshIfStale(kStaleSeconds);
  });
}

void DockController::windowDidBecomeMain(std::string_view identifier) {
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
