#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/subscription.h"
#include "runner/system_signal_source.h"

namespace bv {

namespace glib {
class ContextThread;
}

struct LinuxSignalOptions {
  // Empty: the system bus and the session bus.
  std::string systemBusAddress;
  std::string sessionBusAddress;
  // The logind session to follow; "auto" is the caller's own.
  std::string sessionId = "auto";
  // How long a sleep waits at most for the watchers that hold it (logind's
  // own limit, 5 s unless configured, may end the wait sooner).
  double sleepHoldSeconds = 5;
};

// Sleep, session and screen-lock signals of a Linux desktop, over D-Bus:
// logind's PrepareForSleep (sleep and wake), the session's Lock and Unlock
// (screen lock) and its Active property (switching users), and the screen
// saver's ActiveChanged (screen lock). While awake it holds logind's delay
// inhibitor on sleep, which goes to the watchers as the hold of willSleep. A
// bus or service that is missing gives no signals of its own (and an empty
// hold); nothing fails. The buses are opened and logind asked on a thread of
// the source's own, which start() makes: until then no signal comes, and
// neither making nor starting it waits on them.
class LinuxSystemSignalSource final : public SystemSignalSource {
 public:
  explicit LinuxSystemSignalSource(MainQueue& queue, LinuxSignalOptions options = {});
  ~LinuxSystemSignalSource() override;

  // Starts following the buses; a second call does nothing. Main thread.
  void start();

  Subscription watch(Watcher onSignal) override;

  // Whether logind's session was found (its lock and active signals
  // followed); false until logind has answered.
  bool followsSession() const;

  struct Shared;

 private:
  LinuxSignalOptions options_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<glib::ContextThread> thread_;
};

}  // namespace bv
