#include "core/crypto/random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace bv {

std::string secureRandomBytes(size_t n) {
  std::string out(n, '\0');
  size_t filled = 0;
  while (filled < n) {
    // Flags 0: the urandom pool, blocking only until it is first seeded.
    const ssize_t got = getrandom(out.data() + filled, n - filled, 0);
    if (got < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      throw SecureRandomError("the secure random source (getrandom) failed: " + std::generic_category().message(error));
    }
    filled += static_cast<size_t>(got);
  }
  return out;
}

}  // namespace bv
