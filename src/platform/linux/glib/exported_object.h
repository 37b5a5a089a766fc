#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/linux/glib/glib_ptr.h"
#include "platform/linux/glib/weak_link.h"

namespace bv::glib {

// The interface an introspection document describes (its only one), parsed
// once for each document and kept for the life of the process: the document
// is a literal, known by its address.
GDBusInterfaceInfo* interfaceInfo(const char* introspection);

// Serves `vtable` at `path` on `bus` for the interface of `introspection`;
// the callbacks are handed a WeakLink<Owner> to `owner`. 0 when the bus
// refuses; `failure` then says why.
template <class Owner>
guint exportObject(GDBusConnection* bus, const char* path, const char* introspection,
                   const GDBusInterfaceVTable& vtable, const std::shared_ptr<Owner>& owner, std::string& failure) {
  using Link = WeakLink<Owner>;
  ErrorPtr error;
  const guint id = g_dbus_connection_register_object(bus, path, interfaceInfo(introspection), &vtable,
                                                     Link::make(owner), Link::destroy, out(error));
  if (id == 0) failure = error->message;
  return id;
}

// In a method callback of an exported object: its owner, or null once the
// owner has gone, the call then refused.
template <class Owner>
std::shared_ptr<Owner> ownerOrRefuse(gpointer data, GDBusMethodInvocation* invocation) {
  auto owner = WeakLink<Owner>::owner(data);
  if (!owner) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "closing");
  }
  return owner;
}

}  // namespace bv::glib
