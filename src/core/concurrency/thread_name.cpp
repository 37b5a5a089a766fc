#include "core/concurrency/thread_name.h"

#include <pthread.h>

#include <algorithm>
#include <array>

namespace bv {

namespace {
// The kernel's limit (TASK_COMM_LEN), its terminating zero included.
constexpr std::size_t kNameBytes = 16;
}  // namespace

void nameThisThread(std::string_view name) {
  std::array<char, kNameBytes> kept{};
  std::copy_n(name.begin(), std::min(name.size(), kNameBytes - 1), kept.begin());
  // Only a name that is too long fails, and it is cut above.
  ::pthread_setname_np(::pthread_self(), kept.data());
}

std::string thisThreadName() {
  std::array<char, kNameBytes> name{};
  if (::pthread_getname_np(::pthread_self(), name.data(), name.size()) != 0) return {};
  return name.data();
}

}  // namespace bv
