#pragma once

#include <gio/gio.h>

namespace bv {

// The file index's library, in a module of its own (brivanta-tracker.so) so
// that libtracker-sparql loads only when a search first asks the index. A
// thin face of its calls: failures come back as a GError and a null result,
// cancellation through the GCancellable; nothing here throws.

class TrackerIndexCursor {
 public:
  virtual ~TrackerIndexCursor() = default;
  virtual bool next(GCancellable* cancellable, GError** error) = 0;
  // The column's text, owned by the cursor until the next row; null when unbound.
  virtual const char* text(int column) = 0;
  virtual bool boolean(int column) = 0;
};

class TrackerIndexStatement {
 public:
  virtual ~TrackerIndexStatement() = default;
  virtual void bind(const char* name, const char* value) = 0;
  // The rows, or null with `error` set; the caller owns them.
  virtual TrackerIndexCursor* execute(GCancellable* cancellable, GError** error) = 0;
};

class TrackerIndexConnection {
 public:
  virtual ~TrackerIndexConnection() = default;
  // A statement of the query text, or null with `error` set; the caller owns it.
  virtual TrackerIndexStatement* statement(const char* sparql, GCancellable* cancellable, GError** error) = 0;
};

// The module's entry point: the index `service` on `bus`, or null with
// `error` set; the caller owns it. It waits for the answer on a main context
// of its own, so the cancellable ends the wait.
using TrackerIndexConnect = TrackerIndexConnection* (*)(const char* service, GDBusConnection* bus,
                                                        GCancellable* cancellable, GError** error);
inline constexpr const char* kTrackerModuleFile = "brivanta-tracker.so";
inline constexpr const char* kTrackerModuleEntry = "bv_tracker_index_connect_v1";

}  // namespace bv
