#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>

namespace bv {

// Running copies of the app (two sessions of one user) share this computer's
// device session, whose refresh token the server takes only once: they
// refresh it one at a time, each taking its turn under this lock and reading
// the stored session again before it spends the token.
class SessionRefreshLock {
 public:
  // One copy's turn, held until destroyed.
  class Turn {
   public:
    virtual ~Turn() = default;
  };

  virtual ~SessionRefreshLock() = default;

  // Waits while another copy has its turn, for a bounded time (a copy stopped
  // in its turn must not hold this one for ever): FileError then, and
  // bv::Cancelled on `stop`. Blocking: never on the main thread.
  virtual std::unique_ptr<Turn> take(std::stop_token stop) = 0;
};

// The lock as an owner-only file, "<file>.lock" beside `file`: beside the
// session's file, also when the session lives in the keyring (the file
// store's folder is in the app's private data folder).
class FileSessionRefreshLock final : public SessionRefreshLock {
 public:
  // Long enough for another copy's refresh on a slow connection.
  static constexpr double kWaitSeconds = 30;

  explicit FileSessionRefreshLock(std::filesystem::path file, double waitSeconds = kWaitSeconds);

  std::unique_ptr<Turn> take(std::stop_token stop) override;

 private:
  const std::filesystem::path file_;
  const double waitSeconds_;
};

}  // namespace bv
