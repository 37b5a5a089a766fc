/*
 * Backs the refresh lock with a kept file lock: each take() builds a turn that owns a KeptFileLock
 * made from the file, the wait and the stop token, so destroying the turn ends its hold.
 */
#include "api/identity/session_refresh_lock.h"

#include <utility>

#include "core/kept/kept_lock.h"

namespace bv {

namespace {

class FileTurn final : public SessionRefreshLock::Turn {
 public:
  FileTurn(const std::filesystem::path& file, double waitSeconds, std::stop_token stop)
      : lock_(file, waitSeconds, std::move(stop)) {}

 private:
  KeptFileLock lock_;
};

}  // namespace

FileSessionRefreshLock::FileSessionRefreshLock(std::filesystem::path file, double waitSeconds)
    : file_(std::move(file)), waitSeconds_(waitSeconds) {}

std::unique_ptr<SessionRefreshLock::Turn> FileSessionRefreshLock::take(std::stop_token stop) {
  return std::make_unique<FileTurn>(file_, waitSeconds_, std::move(stop));
}

}  // namespace bv
