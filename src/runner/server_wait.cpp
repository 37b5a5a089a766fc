/*
 * Clamps a server's wait hint to between one second and kMaxServerWaitSeconds.
 */
#include "runner/server_wait.h"

#include <algorithm>

namespace bv {

double serverWait(double seconds) {
  if (!(seconds > 1)) return 1;
  return std::min(seconds, kMaxServerWaitSeconds);
}

}  // namespace bv
