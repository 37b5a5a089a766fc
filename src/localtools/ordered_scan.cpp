#include "localtools/ordered_scan.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace bv {

namespace {
constexpr int kMaxWorkers = 8;
}  // namespace

unsigned scanWorkerCount() {
  // The processors the process may run on (taskset, cgroup cpusets), not
  // all the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = ::sched_getaffinity(0, sizeof set, &set) == 0
                         ? CPU_COUNT(&set)
                         : static_cast<int>(std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp(usable, 1, kMaxWorkers));
}

}  // namespace bv
