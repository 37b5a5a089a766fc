#include "platform/linux/glib/context_thread.h"

#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <string>

#include "core/concurrency/thread_name.h"

namespace bv::glib {

// Work for the thread is handed over under a lock of our own and run by one
// source made before the thread starts. A GLib source attached from the
// calling thread would be ordered only by GLib's internal locks, which the
// thread sanitizer cannot see.
struct ContextThread::Mailbox {
  std::mutex mutex;
  std::deque<std::function<void()>> work;

  bool waiting() {
    std::lock_guard lock(mutex);
    return !work.empty();
  }

  // What was posted while this ran waits for the next dispatch.
  void runWaiting() {
    std::deque<std::function<void()>> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(work);
    }
    for (auto& fn : taken) fn();
  }
};

namespace {

struct MailboxSource {
  GSource base;
  ContextThread::Mailbox* mailbox;
};

ContextThread::Mailbox& mailboxOf(GSource* source) { return *reinterpret_cast<MailboxSource*>(source)->mailbox; }

gboolean prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return mailboxOf(source).waiting();
}

gboolean check(GSource* source) { return mailboxOf(source).waiting(); }

gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
  mailboxOf(source).runWaiting();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs mailboxFuncs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

}  // namespace

ContextThread::ContextThread(std::string_view name)
    : context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      mailbox_(std::make_unique<Mailbox>()),
      source_(g_source_new(&mailboxFuncs, sizeof(MailboxSource))) {
  reinterpret_cast<MailboxSource*>(source_)->mailbox = mailbox_.get();
  g_source_set_priority(source_, G_PRIORITY_DEFAULT);
  g_source_attach(source_, context_);
  thread_ = std::thread([this, name = std::string(name)] {
    nameThisThread(name);
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    // What is still queued runs now: GLib hands back callback data (the
    // destroy notices of ended subscriptions) through queued work.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  });
  // Returns once the loop runs, so a quit can never come before it.
  invoke([] {});
}

ContextThread::~ContextThread() {
  g_main_loop_quit(loop_);
  thread_.join();
  g_source_destroy(source_);
  g_source_unref(source_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void ContextThread::invoke(const std::function<void()>& fn) {
  if (std::this_thread::get_id() == thread_.get_id()) {
    fn();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  post([&fn, &done] {
    try {
      fn();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  finished.get();
}

void ContextThread::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->work.push_back(std::move(fn));
  }
  g_main_context_wakeup(context_);
}

}  // namespace bv::glib
