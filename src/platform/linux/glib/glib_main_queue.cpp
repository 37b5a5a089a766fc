/*
 * Schedules work on GLib's default main context. Each job is a shared Work record; a heap-held
 * shared_ptr to it is the source's callback data, deleted by release when the source goes. Plain
 * posts use idle sources and return nothing, while delayed and repeating work returns a Handle
 * that sets the cancelled flag and destroys the source.
 */
#include "platform/linux/glib/glib_main_queue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/errors/failure_text.h"
#include "core/log/log.h"

namespace bv {

namespace {

struct Work {
  std::function<void()> fn;
  bool repeats = false;
  // Atomic because cancel() may run on another thread while dispatch reads it on the main thread.
  std::atomic<bool> cancelled{false};
};

// Runs the work; nothing may escape into GLib's C frames.
void runWork(Work& work) {
  try {
    work.fn();
  } catch (...) {
    log::error(log::domain::platform, "main-thread work failed (" + currentFailureText() + "); the main loop goes on");
  }
}

gboolean dispatch(gpointer data) {
  auto& work = **static_cast<std::shared_ptr<Work>*>(data);
  if (work.cancelled.load()) return G_SOURCE_REMOVE;
  runWork(work);
  // Checking again lets work that cancels its own handle from inside fn stop repeating at once.
  return work.repeats && !work.cancelled.load() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void release(gpointer data) { delete static_cast<std::shared_ptr<Work>*>(data); }

// Milliseconds for GLib's timers: at least 0, at most what a guint holds.
guint toMilliseconds(double seconds) {
  // The negated test also catches NaN, which compares false, so NaN and negatives both become 0.
  if (!(seconds > 0)) return 0;
  // Rounds up, so 0.0014 seconds gives 1.4 ms and then 2 ms, never firing early.
  const double ms = std::ceil(seconds * 1000.0);
  constexpr double kLongest = static_cast<double>(std::numeric_limits<guint>::max());
  // Compared as a double before the cast, so a huge delay clamps instead of overflowing the
  // conversion.
  return ms >= kLongest ? std::numeric_limits<guint>::max() : static_cast<guint>(ms);
}

class Handle final : public MainQueueHandle {
 public:
  Handle(std::shared_ptr<Work> work, GSource* source) : work_(std::move(work)), source_(source) {}
  ~Handle() override { g_source_unref(source_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  void cancel() override {
    work_->cancelled = true;
    // Destroying an already destroyed source does nothing; the work's
    // function is released with the source.
    g_source_destroy(source_);
  }

 private:
  std::shared_ptr<Work> work_;
  GSource* source_;
};

std::shared_ptr<MainQueueHandle> schedule(std::function<void()> fn, guint delayMs, bool repeats) {
  auto work = std::make_shared<Work>();
  work->fn = std::move(fn);
  work->repeats = repeats;
  // Only a zero-delay one-shot uses an idle source; anything that repeats always gets a timer.
  GSource* source = delayMs == 0 && !repeats ? g_idle_source_new() : g_timeout_source_new(delayMs);
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // This heap copy keeps the Work alive for the source independently of the Handle's reference.
  g_source_set_callback(source, dispatch, new std::shared_ptr<Work>(work), release);
  g_source_attach(source, nullptr);
  // The handle keeps its own reference to the source for cancel().
  return std::make_shared<Handle>(std::move(work), source);
}

}  // namespace

void GLibMainQueue::post(std::function<void()> fn) {
  auto* work = new std::shared_ptr<Work>(std::make_shared<Work>());
  (*work)->fn = std::move(fn);
  g_idle_add_full(G_PRIORITY_DEFAULT, dispatch, work, release);
}

std::shared_ptr<MainQueueHandle> GLibMainQueue::postAfter(double seconds, std::function<void()> fn) {
  return schedule(std::move(fn), toMilliseconds(seconds), false);
}

std::shared_ptr<MainQueueHandle> GLibMainQueue::every(double seconds, std::function<void()> fn) {
  if (!(seconds > 0)) throw std::invalid_argument("every: the interval must be a positive number of seconds");
  return schedule(std::move(fn), std::max<guint>(toMilliseconds(seconds), 1), true);
}

bool GLibMainQueue::isMainThread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace bv
