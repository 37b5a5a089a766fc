#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "core/concurrency/worker_thread.h"
#include "core/files/unique_fd.h"
#include "platform/linux/power/power_supplies.h"

namespace bv {

// Follows the machine's power supplies on a thread of its own, so that the
// main thread neither reads them nor wakes for other devices' announcements:
// it reads them at start, then again whenever the kernel announces a supply
// (every `pollSeconds` where its announcements cannot be heard), and calls
// `onChange` on that thread with a reading that differs from the one before.
class PowerSupplyFollower {
 public:
  struct Options {
    std::filesystem::path root;
    double pollSeconds = 5;
    std::function<UniqueFd()> openUevents;
  };

  PowerSupplyFollower(Options options, std::function<void(const PowerSupplyReading&)> onChange);
  // Stops the thread and waits for it.
  ~PowerSupplyFollower() = default;
  PowerSupplyFollower(const PowerSupplyFollower&) = delete;
  PowerSupplyFollower& operator=(const PowerSupplyFollower&) = delete;

  // The last reading; any thread. Read by the caller until the thread has
  // made its first.
  PowerSupplyReading latest() const;
  // Has the thread look again soon (another source says the power changed).
  // Any thread.
  void lookSoon() const noexcept;

 private:
  void follow(std::stop_token stop);
  // Reads the supplies; true when they differ from the last reading.
  bool look();

  const Options options_;
  const std::function<void(const PowerSupplyReading&)> onChange_;
  mutable std::mutex mutex_;
  std::optional<PowerSupplyReading> latest_;
  // Readable while a look is asked for (an eventfd).
  UniqueFd lookAsked_;
  // Last: stopped and joined before the rest goes.
  WorkerThread thread_;
};

}  // namespace bv
