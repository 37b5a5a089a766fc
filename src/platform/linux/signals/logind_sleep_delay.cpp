#include "platform/linux/signals/logind_sleep_delay.h"

#include <functional>
#include <mutex>
#include <utility>

#include "core/log/log.h"

namespace bv {

// The descriptor of a handed-over inhibitor: the holds and the timer share
// it, and the first to let go closes it.
struct LogindSleepDelay::Held {
  explicit Held(UniqueFd held) : fd(std::move(held)) {}
  void letGo() {
    UniqueFd closing;
    std::lock_guard lock(mutex);
    closing = std::move(fd);
  }
  std::mutex mutex;
  UniqueFd fd;
};

void LogindSleepDelay::TimerDestroy::operator()(GSource* source) const {
  g_source_destroy(source);
  g_source_unref(source);
}

namespace {

gboolean timeUp(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void freeTimeUp(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

LogindSleepDelay::LogindSleepDelay(double limitSeconds) : limitSeconds_(limitSeconds) {}

std::shared_ptr<LogindSleepDelay> LogindSleepDelay::create(double limitSeconds) {
  return std::shared_ptr<LogindSleepDelay>(new LogindSleepDelay(limitSeconds));
}

LogindSleepDelay::~LogindSleepDelay() {
  if (taking_) g_cancellable_cancel(taking_.get());
  endSleep();
}

void LogindSleepDelay::take(GDBusConnection* bus) {
  if (awake_ || taking_) return;
  taking_.reset(g_cancellable_new());
  // Answers come on this thread, so the object cannot go while one is taken.
  logind::inhibitAsync(bus, "sleep", kWhy, "delay", taking_.get(),
                       [weak = weak_from_this()](logind::Inhibition answer) {
                         if (auto self = weak.lock()) self->taken(std::move(answer));
                       });
}

void LogindSleepDelay::taken(logind::Inhibition answer) {
  taking_.reset();
  if (answer.fd) {
    awake_ = std::move(answer.fd);
    return;
  }
  log::warning(log::domain::platform, answer.failure + "; the next sleep may come before the workspace hears of it");
}

SleepHold LogindSleepDelay::handOver() {
  // An earlier sleep that never woke has nothing left to hold.
  endSleep();
  if (!awake_) return {};
  auto held = std::make_shared<Held>(std::move(awake_));
  asleep_ = held;
  const auto ms = static_cast<guint>(limitSeconds_ > 0 ? limitSeconds_ * 1000 : 0);
  timer_.reset(g_timeout_source_new(ms));
  g_source_set_callback(timer_.get(), timeUp, new std::function<void()>([held] { held->letGo(); }), freeTimeUp);
  GMainContext* context = g_main_context_ref_thread_default();
  g_source_attach(timer_.get(), context);
  g_main_context_unref(context);
  return SleepHold([held] { held->letGo(); });
}

void LogindSleepDelay::endSleep() {
  timer_.reset();
  if (asleep_) asleep_->letGo();
  asleep_.reset();
}

}  // namespace bv
