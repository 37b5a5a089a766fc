#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/concurrency/main_queue.h"

namespace bv {

namespace glib {
class ContextThread;
}

// Hears a keyring of the Secret Service turn unlocked, whoever unlocked it
// (this app's prompt, another program, the desktop's login): a collection's
// "Locked" turning false, as its PropertiesChanged says or as it reads after
// the service's CollectionChanged. A thread of its own listens, so the
// app's main loop need not run; `unlocked` runs on the main queue. Nothing
// is heard before start(), nor without a session bus (said in the log).
class KeyringUnlocks {
 public:
  // `busAddress`: the session bus when empty.
  KeyringUnlocks(MainQueue& queue, std::function<void()> unlocked, std::string busAddress = {});
  // Stops listening before it goes; an unlock already posted does nothing.
  ~KeyringUnlocks();
  KeyringUnlocks(const KeyringUnlocks&) = delete;
  KeyringUnlocks& operator=(const KeyringUnlocks&) = delete;

  // Opens the bus and listens, without holding up the caller.
  void start();
  // Whether it listens by now: the bus is open and the signals followed.
  bool listening() const;

  struct Shared;

 private:
  const std::string busAddress_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<glib::ContextThread> thread_;
};

}  // namespace bv
