#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/linux/glib/glib_ptr.h"

namespace bv::glib {

// A private connection to a message bus: to `address`, or to the system or
// session bus when it is empty. Private, so that closing it never ends the
// process and tests can point it at a bus of their own. Null when there is
// no such bus (or `cancellable` ended the wait); `failure` then says why.
ObjectPtr<GDBusConnection> openBus(const std::string& address, GBusType fallback, std::string& failure,
                                   GCancellable* cancellable = nullptr);

// Sends a signal from `path` on `bus`; without a bus the (floating)
// arguments are dropped.
void emitSignal(GDBusConnection* bus, const char* path, const char* interface, const char* signal, GVariant* arguments);

}  // namespace bv::glib
