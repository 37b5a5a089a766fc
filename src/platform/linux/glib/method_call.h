#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/linux/glib/glib_ptr.h"
#include "platform/linux/glib/weak_link.h"

namespace bv::glib {

// One method call on a bus.
struct MethodCall {
  const char* service;
  const char* path;
  const char* interface;
  const char* method;
  // Floating: the call takes it.
  GVariant* arguments = nullptr;
  const GVariantType* replyType = nullptr;
  int timeoutMs = -1;
};

// What `answered` is handed: the reply, or the error when there is none.
template <class Owner>
using Answered = std::function<void(Owner& owner, GVariant* reply, const GError* error)>;

// Makes `call` on `bus` without waiting. `answered` runs on the caller's
// thread-default main context when the answer comes, unless `owner` has gone
// by then or `cancellable` was cancelled.
template <class Owner>
void callMethod(const std::shared_ptr<Owner>& owner, GDBusConnection* bus, const MethodCall& call,
                std::type_identity_t<Answered<Owner>> answered, GCancellable* cancellable = nullptr) {
  using Link = WeakLink<Owner, Answered<Owner>>;
  const GAsyncReadyCallback finished = [](GObject* source, GAsyncResult* result, gpointer data) {
    const auto link = Link::take(data);
    ErrorPtr error;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
    if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    if (auto alive = link->weakOwner.lock()) link->about(*alive, reply.get(), error.get());
  };
  g_dbus_connection_call(bus, call.service, call.path, call.interface, call.method, call.arguments, call.replyType,
                         G_DBUS_CALL_FLAGS_NONE, call.timeoutMs, cancellable, finished,
                         Link::make(owner, std::move(answered)));
}

}  // namespace bv::glib
