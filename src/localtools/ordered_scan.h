#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/task_group.h"
#include "localtools/folder_scope.h"
#include "localtools/folder_walk.h"

namespace bv {

// What the walking thread does with an entry: scan it on a worker, pass it
// over (a folder is still entered), or end the walk with what was found.
enum class ScanPick { scan, pass, stop };

// How a search looks at the entries of a folder walk.
template <class Found>
struct ScanPlan {
  // On the walking thread, in walk order.
  std::function<ScanPick(const WalkEntry&)> pick;
  // On a worker; `buffer` is the worker's own, kept between entries.
  std::function<Found(const WalkEntry&, std::string& buffer)> scan;
  // How many finds the entry at `relative` holds; called once for each
  // scanned entry, in walk order, never on two threads at once.
  std::function<std::size_t(const std::string& relative, const Found&)> count;
};

template <class Found>
struct ScanFinds {
  struct Entry {
    std::string relative;
    Found found;
  };
  // The entries that hold finds, in walk order: every one up to the end of
  // the walk, or up to and with the one whose finds pass `most`, or, after a
  // stop, up to the first entry not scanned by then.
  std::vector<Entry> entries;
  bool stopped = false;  // a pick ended the walk
};

// How many workers a scan starts: the processors this process may run on,
// at most eight.
unsigned scanWorkerCount();

// Walks the folder `startRelative` on the calling thread and scans the picked
// entries on workers while the walk goes on. Once the leading entries hold
// more than `most` finds, the walk stops and no later entry is scanned. The
// walk keeps at most a few hundred entries ahead of the scans. Throws
// bv::Cancelled on the stop, or what a scan threw.
template <class Found>
ScanFinds<Found> scanInWalkOrder(const FolderScope& scope, std::string_view startRelative, std::size_t most,
                                 const ScanPlan<Found>& plan, std::stop_token stop);

namespace detail {

// The entries between the walk and the scans, in walk order. Entries move
// in batches, so that the threads meet once every few files, not at each.
template <class Found>
class ScanWindow {
 public:
  static constexpr std::size_t kAhead = 1024;  // walked and not yet settled
  static constexpr std::size_t kBatch = 32;    // handed from the walk at once
  static constexpr std::size_t kTake = 16;     // taken by a worker at once, at most

  ScanWindow(const ScanPlan<Found>& plan, std::size_t most, unsigned workers)
      : plan_(plan), most_(most), workers_(workers) {}

  // On the walking thread; false once nothing more is wanted.
  bool add(WalkEntry entry, const std::stop_token& ended) {
    walked_.push_back(std::move(entry));
    return walked_.size() < kBatch ? !over_ : hand(ended);
  }

  // Ends the walk: the entries walked so far are scanned unless a pick cut
  // it short (`stopped`), which ends the scans too.
  void finish(bool stopped, const std::stop_token& ended) {
    if (!stopped) hand(ended);
    std::lock_guard lock(mutex_);
    finished_ = true;
    if (stopped) finds_.stopped = over_ = true;
    changed_.notify_all();
  }

  void work(const std::stop_token& stop) {
    std::string buffer;
    std::vector<WalkEntry> taken;
    std::vector<std::optional<Found>> found;
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, stop, [&] { return ready() > 0 || finished_ || over_; });
      throwIfCancelled(stop);
      if (over_ || ready() == 0) return;
      // A share of what is ready, so that the others have work too. Slots
      // stay in place until they are scanned: only scanned ones leave.
      const std::size_t first = handedOut_;
      const std::size_t count = std::clamp<std::size_t>(ready() / workers_, 1, kTake);
      handedOut_ += count;
      taken.clear();
      for (std::size_t i = first; i < first + count; ++i) taken.push_back(waiting_[i - base_].entry);
      lock.unlock();
      found.clear();
      for (const WalkEntry& entry : taken) {
        if (over_) break;
        found.push_back(plan_.scan(entry, buffer));
      }
      lock.lock();
      for (std::size_t i = 0; i < found.size(); ++i) waiting_[first + i - base_].found = std::move(*found[i]);
      settle();
    }
  }

  ScanFinds<Found> take() { return std::move(finds_); }

 private:
  struct Slot {
    WalkEntry entry;
    std::optional<Found> found;
  };

  std::size_t ready() const { return base_ + waiting_.size() - handedOut_; }

  // Moves the walked entries to the workers, once there is room.
  bool hand(const std::stop_token& ended) {
    std::unique_lock lock(mutex_);
    walkerWaits_ = true;
    changed_.wait(lock, ended, [&] { return waiting_.size() < kAhead || over_; });
    walkerWaits_ = false;
    if (over_ || ended.stop_requested()) return false;
    for (WalkEntry& entry : walked_) waiting_.push_back({std::move(entry), std::nullopt});
    walked_.clear();
    changed_.notify_all();
    return true;
  }

  // Moves the scanned entries that lead the walk into the finds.
  void settle() {
    for (; !waiting_.empty() && waiting_.front().found && !over_; waiting_.pop_front(), ++base_) {
      Slot& front = waiting_.front();
      const std::size_t count = plan_.count(front.entry.relative, *front.found);
      if (count > 0) finds_.entries.push_back({std::move(front.entry.relative), std::move(*front.found)});
      total_ += count;
      over_ = total_ > most_;
    }
    if (over_ || walkerWaits_) changed_.notify_all();
  }

  const ScanPlan<Found>& plan_;
  const std::size_t most_;
  const unsigned workers_;
  std::vector<WalkEntry> walked_;  // the walking thread's own, not yet handed
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Slot> waiting_;  // handed and not yet settled, from the walk's entry number base_
  std::size_t base_ = 0;
  std::size_t handedOut_ = 0;  // entry numbers below this went to a worker
  std::size_t total_ = 0;
  bool walkerWaits_ = false;
  bool finished_ = false;
  std::atomic<bool> over_ = false;  // enough found, or the walk was cut short: no more scans
  ScanFinds<Found> finds_;
};

}  // namespace detail

template <class Found>
ScanFinds<Found> scanInWalkOrder(const FolderScope& scope, std::string_view startRelative, std::size_t most,
                                 const ScanPlan<Found>& plan, std::stop_token stop) {
  const unsigned workerCount = scanWorkerCount();
  detail::ScanWindow<Found> window(plan, most, workerCount);
  {
    TaskGroup workers("bv-scan", stop);
    for (unsigned i = 0; i < workerCount; ++i) {
      workers.spawn([&](std::stop_token s) { window.work(s); });
    }
    // A stop, or a failed worker, ends the walk; wait() tells which.
    const std::stop_token ended = workers.stopToken();
    bool stopped = false;
    walkFolder(
        scope, startRelative,
        [&](const WalkEntry& entry) {
          if (ended.stop_requested()) return WalkStep::stop;
          switch (plan.pick(entry)) {
            case ScanPick::pass: return WalkStep::proceed;
            case ScanPick::stop: stopped = true; return WalkStep::stop;
            case ScanPick::scan: break;
          }
          return window.add(entry, ended) ? WalkStep::proceed : WalkStep::stop;
        },
        WalkSizes::skipped);
    window.finish(stopped, ended);
    workers.wait();
  }
  return window.take();
}

}  // namespace bv
