/*
 * Runs posted work on GLib's default main context by turning every post into a timeout source that
 * owns a heap Work record, which GLib frees when the source goes away. Cancelling a handle makes
 * the source remove itself at its next firing without running the work. Repeating work keeps
 * firing until it is cancelled.
 */
#include "glib_main_queue.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <utility>

namespace bv::test {

namespace {

class Handle final : public MainQueueHandle {
 public:
  void cancel() override { cancelled = true; }
  // Atomic so that cancel need not run on the thread that iterates the context.
  std::atomic<bool> cancelled{false};
};

struct Work {
  std::function<void()> fn;
  std::shared_ptr<Handle> handle;
  bool repeats;
};

guint schedule(double seconds, Work* work) {
  const auto run = +[](gpointer data) -> gboolean {
    auto* work = static_cast<Work*>(data);
    // Checked before every run, so a cancelled repeating timer stops at its next firing.
    if (work->handle->cancelled) return G_SOURCE_REMOVE;
    work->fn();
    return work->repeats ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  };
  // GLib calls this once when the source is removed, whether by G_SOURCE_REMOVE or otherwise, so
  // each Work is deleted exactly once.
  const auto release = +[](gpointer data) { delete static_cast<Work*>(data); };
  // Seconds become whole milliseconds, truncated: 0.0015 gives 1 ms, and zero or negative gives an
  // immediate timeout.
  const auto delay = seconds > 0 ? static_cast<guint>(seconds * 1000) : 0u;
  return g_timeout_add_full(G_PRIORITY_DEFAULT, delay, run, work, release);
}

}  // namespace

void GlibMainQueue::post(std::function<void()> fn) {
  // Nobody holds this Handle, so post's work can never be cancelled.
  schedule(0, new Work{std::move(fn), std::make_shared<Handle>(), false});
}

std::shared_ptr<MainQueueHandle> GlibMainQueue::postAfter(double seconds, std::function<void()> fn) {
  auto handle = std::make_shared<Handle>();
  schedule(seconds, new Work{std::move(fn), handle, false});
  return handle;
}

std::shared_ptr<MainQueueHandle> GlibMainQueue::every(double seconds, std::function<void()> fn) {
  auto handle = std::make_shared<Handle>();
  schedule(seconds, new Work{std::move(fn), handle, true});
  return handle;
}

}  // namespace bv::test
