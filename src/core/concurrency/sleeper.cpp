#include "core/concurrency/sleeper.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/concurrency/cancelled.h"

namespace bv {

namespace {
// Longer waits are cut to this (about 31 years) so that the deadline stays
// representable; only a stop ends them in practice.
constexpr double kLongestWait = 1e9;
}  // namespace

void RealSleeper::sleep(double seconds, std::stop_token stop) {
  throwIfCancelled(stop);
  if (!(seconds > 0)) return;
  if (seconds > kLongestWait) seconds = kLongestWait;
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Nothing else notifies: only the deadline or the stop token end the wait.
  wake.wait_until(lock, stop, deadline, [] { return false; });
  throwIfCancelled(stop);
}

}  // namespace bv
