#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace bv::glib {

// A thread that runs a GLib main context of its own. D-Bus subscriptions made
// on it are called there, whether or not the app's main loop runs. `name`
// names the thread (see core/concurrency/thread_name.h).
class ContextThread {
 public:
  explicit ContextThread(std::string_view name);
  // Stops the loop and joins. Owners remove their subscriptions first.
  ~ContextThread();
  ContextThread(const ContextThread&) = delete;
  ContextThread& operator=(const ContextThread&) = delete;

  // Runs `fn` on the thread, with its context as the thread-default one, and
  // waits for it; an exception from it reaches the caller.
  void invoke(const std::function<void()>& fn);
  // Runs `fn` there without waiting, after what was posted or invoked
  // before; `fn` must not throw.
  void post(std::function<void()> fn);

  struct Mailbox;

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::unique_ptr<Mailbox> mailbox_;
  GSource* source_;
  std::thread thread_;
};

}  // namespace bv::glib
