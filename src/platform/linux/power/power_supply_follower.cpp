/*
 * Runs a worker thread that reads the power supplies at start, then whenever a kernel uevent, a
 * lookSoon call or a poll timeout prompts it. The latest reading is stored under a mutex, and
 * onChange is called only when a reading differs from the previous one. lookSoon writes to an
 * eventfd that the thread's poll watches, and a StopWake descriptor ends the wait on shutdown.
 */
#include "platform/linux/power/power_supply_follower.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "core/concurrency/stop_wake.h"
#include "core/log/log.h"
#include "core/text/number_text.h"
#include "platform/linux/power/power_supply_uevents.h"

namespace bv {

namespace {

int milliseconds(double seconds) {
  const double ms = std::ceil(seconds * 1000);
  // Clamps the wait to 1 ms through one day. For example, 0.0004 s rounds up to 1 ms, and 5 s
  // gives 5000 ms. A NaN fails both comparisons and gives 1 ms.
  return ms >= 1 ? (ms < 86'400'000 ? static_cast<int>(ms) : 86'400'000) : 1;
}

}  // namespace

PowerSupplyFollower::PowerSupplyFollower(Options options, std::function<void(const PowerSupplyReading&)> onChange)
    : options_(std::move(options)),
      onChange_(std::move(onChange)),
      lookAsked_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!lookAsked_) throw std::system_error(errno, std::generic_category(), "eventfd");
  // Started only after lookAsked_ is checked, because follow polls it right away.
  thread_ = WorkerThread("bv-power-supply", [this](std::stop_token stop) { follow(std::move(stop)); });
}

void PowerSupplyFollower::lookSoon() const noexcept {
  const std::uint64_t one = 1;
  // Only a full counter refuses the write, and that is readable already.
  [[maybe_unused]] const ssize_t written = ::write(lookAsked_.get(), &one, sizeof one);
}

PowerSupplyReading PowerSupplyFollower::latest() const {
  {
    std::lock_guard lock(mutex_);
    // Before the thread's first look, the caller reads the supplies itself, on its own thread, and
    // the result is not stored.
    if (latest_) return *latest_;
  }
  return readPowerSupplies(options_.root);
}

bool PowerSupplyFollower::look() {
  PowerSupplyReading now = readPowerSupplies(options_.root);
  std::lock_guard lock(mutex_);
  // With no earlier reading nothing counts as a change, so the first look never triggers onChange.
  const bool changed = latest_ && *latest_ != now;
  latest_ = now;
  return changed;
}

void PowerSupplyFollower::follow(std::stop_token stop) {
  const std::string every = text::shortestDecimal(options_.pollSeconds) + " s";
  UniqueFd socket;
  try {
    // A throwing openUevents leaves socket empty, and the loop then waits on the timer.
    socket = options_.openUevents();
  } catch (const std::system_error& error) {
    log::warning(log::domain::platform,
                 std::string(error.what()) + "; looking at the power supplies every " + every + " instead");
  }
  const StopWake wake(stop);
  look();
  while (!stop.stop_requested()) {
    // Without the socket (-1 is skipped) only the timeout ends the wait.
    pollfd watched[] = {{wake.fd(), POLLIN, 0}, {lookAsked_.get(), POLLIN, 0}, {socket ? socket.get() : -1, POLLIN, 0}};
    // With the socket the wait has no timeout; without it, pollSeconds bounds the wait.
    const int ready = ::poll(watched, 3, socket ? -1 : milliseconds(options_.pollSeconds));
    if (stop.stop_requested()) return;
    if (ready < 0) {
      if (errno == EINTR) continue;
      log::warning(log::domain::platform, "cannot wait for the power supplies' announcements (" +
                                              std::system_category().message(errno) +
                                              "); power-supply changes are no longer followed");
      return;
    }
    // Timed out without the socket, or asked.
    bool announced = ready == 0;
    if (watched[1].revents & POLLIN) {
      std::uint64_t asked = 0;
      // Reading the eventfd resets its counter, so several lookSoon calls collapse into a single
      // look.
      [[maybe_unused]] const ssize_t taken = ::read(lookAsked_.get(), &asked, sizeof asked);
      announced = true;
    }
    if (socket && (watched[2].revents & (POLLERR | POLLHUP | POLLNVAL))) {
      log::warning(log::domain::platform,
                   "the kernel's uevent socket failed; looking at the power supplies every " + every + " instead");
      // Once the socket is dropped, every later wait uses the timeout.
      socket.reset();
      announced = true;
    } else if (socket && (watched[2].revents & POLLIN)) {
      announced = readPowerSupplyUevents(socket.get()) || announced;
    }
    // Runs onChange on this thread, passing latest() rather than the local reading.
    if (announced && look()) onChange_(latest());
  }
}

}  // namespace bv
