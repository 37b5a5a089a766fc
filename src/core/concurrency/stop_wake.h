#pragma once

#include <stop_token>

#include "core/files/unique_fd.h"

namespace bv {

// A descriptor that becomes readable once `stop` is requested (at once when
// it already is), so that a thread waiting in poll() wakes for the stop.
// Nothing is read from it: the waiter checks its stop when poll returns.
class StopWake {
 public:
  // Throws std::system_error when no eventfd can be made.
  explicit StopWake(std::stop_token stop = {});
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;

  int fd() const { return fd_.get(); }
  // Makes it readable now, whatever the stop says. Any thread.
  void wake() const noexcept;

 private:
  struct OnStop {
    const StopWake* wake;
    void operator()() const noexcept { wake->wake(); }
  };

  // Made before the callback, which may run in the constructor.
  UniqueFd fd_;
  std::stop_callback<OnStop> onStop_;
};

}  // namespace bv
