// The file index search's libtracker-sparql side, built as the module
// brivanta-tracker.so: only this file links the index's library.

#include <libtracker-sparql/tracker-sparql.h>

#include "platform/linux/glib/glib_ptr.h"
#include "platform/linux/tracker/tracker_index.h"

namespace bv {

namespace {

// Holds the cursor libtracker-sparql returned; each row call goes straight to the library with the
// cursor this object keeps alive.
class Cursor final : public TrackerIndexCursor {
 public:
  explicit Cursor(TrackerSparqlCursor* cursor) : cursor_(cursor) {}

  bool next(GCancellable* cancellable, GError** error) override {
    return tracker_sparql_cursor_next(cursor_.get(), cancellable, error);
  }
  // The null length argument skips the string's length; the text stays owned by the cursor, as the
  // interface promises.
  const char* text(int column) override { return tracker_sparql_cursor_get_string(cursor_.get(), column, nullptr); }
  bool boolean(int column) override { return tracker_sparql_cursor_get_boolean(cursor_.get(), column); }

 private:
  glib::ObjectPtr<TrackerSparqlCursor> cursor_;
};

class Statement final : public TrackerIndexStatement {
 public:
  explicit Statement(TrackerSparqlStatement* statement) : statement_(statement) {}

  void bind(const char* name, const char* value) override {
    tracker_sparql_statement_bind_string(statement_.get(), name, value);
  }
  TrackerIndexCursor* execute(GCancellable* cancellable, GError** error) override {
    TrackerSparqlCursor* cursor = tracker_sparql_statement_execute(statement_.get(), cancellable, error);
    // A null cursor comes with `error` already set by the library, so the caller gets the same
    // failure and no wrapper.
    return cursor ? new Cursor(cursor) : nullptr;
  }

 private:
  glib::ObjectPtr<TrackerSparqlStatement> statement_;
};

class Connection final : public TrackerIndexConnection {
 public:
  explicit Connection(TrackerSparqlConnection* connection) : connection_(connection) {}

  TrackerIndexStatement* statement(const char* sparql, GCancellable* cancellable, GError** error) override {
    TrackerSparqlStatement* statement =
        tracker_sparql_connection_query_statement(connection_.get(), sparql, cancellable, error);
    // As with execute: a null statement leaves the library's error in `error` and nothing for the
    // caller to free.
    return statement ? new Statement(statement) : nullptr;
  }

 private:
  glib::ObjectPtr<TrackerSparqlConnection> connection_;
};

}  // namespace

}  // namespace bv

// Connecting pings the endpoint and reads its prefixes. The blocking form
// takes no cancellable, so the asynchronous one runs on a context of this
// thread's own until it ends.
extern "C" __attribute__((visibility("default"))) bv::TrackerIndexConnection* bv_tracker_index_connect_v1(
    const char* service, GDBusConnection* bus, GCancellable* cancellable, GError** error) {
  // Lives on this stack frame and is written by the callback through its data pointer; the loop
  // below waits for `done`, so the frame outlives the callback.
  struct Pending {
    bool done = false;
    TrackerSparqlConnection* connection = nullptr;
    GError* error = nullptr;
  } pending;
  GMainContext* context = g_main_context_new();
  // As the thread default, this context receives the async callback, so iterating it runs only
  // this request and not the caller's other sources.
  g_main_context_push_thread_default(context);
  tracker_sparql_connection_bus_new_async(
      service, nullptr, bus, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto& answer = *static_cast<Pending*>(data);
        // On failure this returns null and fills `answer.error`, which is passed on below.
        answer.connection = tracker_sparql_connection_bus_new_finish(result, &answer.error);
        answer.done = true;
      },
      &pending);
  while (!pending.done) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!pending.connection) {
    // Moves the GError into the caller's `error`, or frees it when the caller passed null.
    g_propagate_error(error, pending.error);
    return nullptr;
  }
  return new bv::Connection(pending.connection);
}
