#include "core/concurrency/stop_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace bv {

namespace {

int makeEventFd() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  return fd;
}

}  // namespace

StopWake::StopWake(std::stop_token stop) : fd_(makeEventFd()), onStop_(std::move(stop), OnStop{this}) {}

void StopWake::wake() const noexcept {
  const std::uint64_t one = 1;
  // Only a full counter refuses the write, and that is readable already.
  [[maybe_unused]] const ssize_t written = ::write(fd_.get(), &one, sizeof one);
}

}  // namespace bv
