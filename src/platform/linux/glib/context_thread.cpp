#include "platform/linux/glib/context_thread.h"

#include <exception>
#include <future>
#include <string>

#include "core/concurrency/thread_name.h"

namespace bv::glib {

namespace {

struct Call {
  const std::function<void()>* fn;
  std::promise<void> done;
};

gboolean runCall(gpointer data) {
  auto* call = static_cast<Call*>(data);
  try {
    (*call->fn)();
    call->done.set_value();
  } catch (...) {
    call->done.set_exception(std::current_exception());
  }
  return G_SOURCE_REMOVE;
}

gboolean runPosted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void freePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// A source of its own, never g_main_context_invoke: that runs the call on
// the calling thread when it happens to be able to take the context.
void attachIdle(GMainContext* context, GSourceFunc run, gpointer data, GDestroyNotify free) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run, data, free);
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace

ContextThread::ContextThread(std::string_view name)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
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
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void ContextThread::invoke(const std::function<void()>& fn) {
  if (std::this_thread::get_id() == thread_.get_id()) {
    fn();
    return;
  }
  Call call{&fn, {}};
  auto done = call.done.get_future();
  attachIdle(context_, runCall, &call, nullptr);
  done.get();
}

void ContextThread::post(std::function<void()> fn) {
  attachIdle(context_, runPosted, new std::function<void()>(std::move(fn)), freePosted);
}

}  // namespace bv::glib
