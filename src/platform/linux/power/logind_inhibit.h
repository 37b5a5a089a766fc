#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "core/files/unique_fd.h"

namespace bv::logind {

// What logind answered to Inhibit(what, "Brivanta", why, mode): the
// descriptor that keeps the inhibitor while it stays open, or why there is
// none.
struct Inhibition {
  UniqueFd fd;
  std::string failure;
};

// Asks on `bus` and waits for the answer (5 s at most).
Inhibition inhibit(GDBusConnection* bus, const char* what, const std::string& why, const char* mode);

// Asks on `bus` without waiting: `done` runs on the caller's thread-default
// main context, also when `cancellable` ends the call (with a failure).
void inhibitAsync(GDBusConnection* bus, const char* what, const std::string& why, const char* mode,
                  GCancellable* cancellable, std::function<void(Inhibition)> done);

}  // namespace bv::logind
