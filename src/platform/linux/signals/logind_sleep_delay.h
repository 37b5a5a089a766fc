#pragma once

#include <gio/gio.h>

#include <memory>

#include "core/files/unique_fd.h"
#include "platform/linux/glib/glib_ptr.h"
#include "platform/linux/power/logind_inhibit.h"
#include "runner/system_signal_source.h"

namespace bv {

// logind's delay inhibitor on sleep (what "sleep", mode "delay"), held while
// the computer is awake: after PrepareForSleep(true) logind then waits, up to
// its own limit, until it is let go. At the sleep it becomes the SleepHold
// that the watchers share, let go when their last copy goes or after
// `limitSeconds`, whichever comes first; after the wake a new one is taken.
//
// Used only on the GLib context thread that it was made on (its requests
// answer there); the holds it hands out may be let go on any thread.
class LogindSleepDelay : public std::enable_shared_from_this<LogindSleepDelay> {
 public:
  static constexpr const char* kWhy = "Telling the Brivanta workspace that this computer goes to sleep";

  static std::shared_ptr<LogindSleepDelay> create(double limitSeconds);
  // Lets go of what it holds and drops a request in flight.
  ~LogindSleepDelay();
  LogindSleepDelay(const LogindSleepDelay&) = delete;
  LogindSleepDelay& operator=(const LogindSleepDelay&) = delete;

  // Asks logind for the inhibitor without waiting, unless one is held or
  // asked for. A refusal is logged; the sleeps then go unheld.
  void take(GDBusConnection* bus);
  // The sleep begins: the inhibitor held becomes the hold returned (an empty
  // one when none is held).
  SleepHold handOver();
  // The sleep is over: a hold on it that is still held is let go.
  void endSleep();

 private:
  explicit LogindSleepDelay(double limitSeconds);

  struct Held;
  void taken(logind::Inhibition answer);
  struct TimerDestroy {
    void operator()(GSource* source) const;
  };

  const double limitSeconds_;
  UniqueFd awake_;
  glib::ObjectPtr<GCancellable> taking_;
  std::shared_ptr<Held> asleep_;
  std::unique_ptr<GSource, TimerDestroy> timer_;
};

}  // namespace bv
