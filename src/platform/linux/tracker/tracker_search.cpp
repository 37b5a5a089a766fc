#include "platform/linux/tracker/tracker_search.h"

#include <libtracker-sparql/tracker-sparql.h>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/concurrency/cancelled.h"
#include "core/log/log.h"
#include "core/text/case.h"
#include "core/text/number_text.h"
#include "localtools/mac/folder_name_search.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/glib_ptr.h"

namespace bv {

namespace {

// The index's own folding on both sides of a comparison; the hits are checked
// again with the app's, which folds the same way.
std::string folded(const std::string& expression) { return "tracker:case-fold(tracker:unaccent(" + expression + "))"; }

// Only generated parameter names go into the text; the terms and the folder
// are bound. Each term must be in the name or in the extracted text.
std::string queryText(std::size_t termCount) {
  std::string text =
      "SELECT ?url ?name ?text WHERE {"
      " ?f a nfo:FileDataObject ; nie:url ?url ; nfo:fileName ?name ."
      " OPTIONAL { ?ie nie:isStoredAs ?f ; nie:plainTextContent ?text }"
      " FILTER (STRSTARTS(?url, ~prefix))";
  for (std::size_t i = 0; i < termCount; ++i) {
    const std::string term = folded("~t" + std::to_string(i));
    text += " FILTER (CONTAINS(" + folded("?name") + ", " + term + ") || CONTAINS(" + folded("COALESCE(?text, \"\")") +
            ", " + term + "))";
  }
  return text + " }";
}

// Whether the miner indexes the folder's whole tree: the folder has a record
// whose data source (the indexed root it lies in) is available and holds a
// record below its top level. A root the miner reads only at its top level
// (the home folder, Downloads) never does; an empty tree is walked, which
// costs nothing.
constexpr const char* kHoldsTreeQuery =
    "ASK {"
    " ?folder nie:url ~url ; nie:dataSource ?root ."
    " ?root tracker:available true ."
    " ?deep nie:dataSource ?root ; nfo:belongsToContainer ?container ."
    " FILTER (?container != ?root)"
    " }";

bool matches(const std::string& name, const char* text, const std::vector<std::string>& terms) {
  const std::string foldedName = text::foldForSearch(name);
  std::optional<std::string> foldedText;
  for (const std::string& term : terms) {
    if (foldedName.find(term) != std::string::npos) continue;
    if (!text) return false;
    if (!foldedText) foldedText = text::foldForSearch(text);
    if (!hasWordStartingWith(*foldedText, term)) return false;
  }
  return true;
}

struct IndexFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A cancellable for one folder's index work that fires at the time limit or
// on the stop, whichever comes first.
class FolderDeadline {
 public:
  FolderDeadline(Sleeper& sleeper, double seconds, const std::stop_token& stop)
      : cancellable_(g_cancellable_new()),
        stop_(stop),
        onStop_(stop, [c = cancellable_.get()] { g_cancellable_cancel(c); }),
        timer_([this, &sleeper, seconds](std::stop_token ended) {
          try {
            sleeper.sleep(seconds, ended);
          } catch (const Cancelled&) {
            return;
          }
          expired_ = true;
          g_cancellable_cancel(cancellable_.get());
        }),
        seconds_(seconds) {}

  GCancellable* get() const { return cancellable_.get(); }
  bool expired() const { return expired_; }
  bool stopped() const { return stop_.stop_requested(); }

  // Throws for a failed step: bv::Cancelled on the stop, else IndexFailure.
  [[noreturn]] void fail(const std::string& what, const std::string& reason) const {
    if (stop_.stop_requested()) throw Cancelled{};
    if (expired_) {
      throw IndexFailure("the file index did not answer within " + text::shortestDecimal(seconds_) + " seconds");
    }
    throw IndexFailure(what + ": " + reason);
  }
  [[noreturn]] void fail(const std::string& what, const GError* error) const {
    fail(what, error ? error->message : "no reason");
  }

 private:
  glib::ObjectPtr<GCancellable> cancellable_;
  std::stop_token stop_;
  std::stop_callback<std::function<void()>> onStop_;
  std::atomic<bool> expired_ = false;
  std::jthread timer_;  // last: stopped and joined first
  double seconds_;
};

// Connecting pings the endpoint and reads its prefixes. The blocking form
// takes no cancellable, so the asynchronous one runs on a context of this
// thread's own until it ends.
glib::ObjectPtr<TrackerSparqlConnection> connect(const TrackerEndpoint& endpoint, const FolderDeadline& deadline) {
  std::string failure;
  glib::ObjectPtr<GDBusConnection> bus =
      glib::openBus(endpoint.busAddress, G_BUS_TYPE_SESSION, failure, deadline.get());
  if (!bus) deadline.fail("the session bus is not reachable", failure);
  struct Pending {
    bool done = false;
    TrackerSparqlConnection* connection = nullptr;
    glib::ErrorPtr error;
  } pending;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  tracker_sparql_connection_bus_new_async(
      endpoint.service.c_str(), nullptr, bus.get(), deadline.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto& answer = *static_cast<Pending*>(data);
        answer.connection = tracker_sparql_connection_bus_new_finish(result, glib::out(answer.error));
        answer.done = true;
      },
      &pending);
  while (!pending.done) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!pending.connection) deadline.fail("the file index does not answer", pending.error.get());
  return glib::ObjectPtr<TrackerSparqlConnection>(pending.connection);
}

glib::ObjectPtr<TrackerSparqlCursor> execute(TrackerSparqlConnection* connection, const std::string& sparql,
                                             const std::function<void(TrackerSparqlStatement*)>& bind,
                                             const FolderDeadline& deadline) {
  glib::ErrorPtr error;
  glib::ObjectPtr<TrackerSparqlStatement> statement(
      tracker_sparql_connection_query_statement(connection, sparql.c_str(), deadline.get(), glib::out(error)));
  if (!statement) deadline.fail("the file index refused the query", error.get());
  bind(statement.get());
  glib::ObjectPtr<TrackerSparqlCursor> cursor(
      tracker_sparql_statement_execute(statement.get(), deadline.get(), glib::out(error)));
  if (!cursor) deadline.fail("the file index could not search", error.get());
  return cursor;
}

class TrackerRun final : public MacSearchRun {
 public:
  TrackerRun(TrackerEndpoint endpoint, std::shared_ptr<Sleeper> sleeper, double timeLimit,
             std::shared_ptr<MacSearching> fallback, const std::vector<std::string>& terms, MacSearchKind kind)
      : endpoint_(std::move(endpoint)),
        sleeper_(std::move(sleeper)),
        timeLimit_(timeLimit),
        fallback_(std::move(fallback)),
        terms_(terms),
        kind_(kind) {
    for (const std::string& term : terms) folded_.push_back(text::foldForSearch(term));
  }

  MacFolderSearchResult search(const FolderScope& folder, std::stop_token stop) override {
    throwIfCancelled(stop);
    if (!indexGivenUp_) {
      try {
        FolderDeadline deadline(*sleeper_, timeLimit_, stop);
        if (!connection_) connection_ = connect(endpoint_, deadline);
        if (auto found = fromIndex(folder, deadline)) return std::move(*found);
        log::debug(log::domain::platform, "a folder the file index does not hold whole is walked");
      } catch (const IndexFailure& failure) {
        indexGivenUp_ = true;
        connection_.reset();
        log::warning(log::domain::platform, std::string("the file index cannot be used (") + failure.what() +
                                                "); the folders of this search are walked instead");
      }
    }
    if (!walk_) walk_ = fallback_->begin(terms_, kind_);
    return walk_->search(folder, stop);
  }

 private:
  // The folder's hits from the index; none when the index does not hold the
  // folder's whole tree.
  std::optional<MacFolderSearchResult> fromIndex(const FolderScope& folder, const FolderDeadline& deadline) {
    glib::ErrorPtr error;
    glib::CharsPtr url(g_filename_to_uri(folder.root.c_str(), nullptr, glib::out(error)));
    if (!url) deadline.fail("the folder has no file address", error.get());
    auto held = execute(
        connection_.get(), kHoldsTreeQuery,
        [&](TrackerSparqlStatement* statement) { tracker_sparql_statement_bind_string(statement, "url", url.get()); },
        deadline);
    const bool holds = tracker_sparql_cursor_next(held.get(), deadline.get(), glib::out(error)) &&
                       tracker_sparql_cursor_get_boolean(held.get(), 0);
    if (error) deadline.fail("the file index stopped answering", error.get());
    if (!holds) return std::nullopt;

    const std::string root = folder.root.ends_with("/") ? folder.root : folder.root + "/";
    glib::CharsPtr prefix(g_filename_to_uri(root.c_str(), nullptr, glib::out(error)));
    if (!prefix) deadline.fail("the folder has no file address", error.get());
    auto cursor = execute(
        connection_.get(), queryText(terms_.size()),
        [&](TrackerSparqlStatement* statement) {
          tracker_sparql_statement_bind_string(statement, "prefix", prefix.get());
          for (std::size_t i = 0; i < terms_.size(); ++i) {
            tracker_sparql_statement_bind_string(statement, ("t" + std::to_string(i)).c_str(), terms_[i].c_str());
          }
        },
        deadline);

    MacFolderSearchResult result;
    bool anyRow = false;
    while (tracker_sparql_cursor_next(cursor.get(), deadline.get(), glib::out(error))) {
      anyRow = true;
      const char* found = tracker_sparql_cursor_get_string(cursor.get(), 0, nullptr);
      const char* name = tracker_sparql_cursor_get_string(cursor.get(), 1, nullptr);
      if (!found || !name) continue;
      glib::ErrorPtr pathError;
      glib::CharsPtr path(g_filename_from_uri(found, nullptr, glib::out(pathError)));
      if (!path || !std::string_view(path.get()).starts_with(root)) continue;
      if (!matchesSearchKind(kind_, fileExtension(path.get()))) continue;
      if (!matches(name, tracker_sparql_cursor_get_string(cursor.get(), 2, nullptr), folded_)) continue;
      if (result.paths.size() == kMaxRecords) {
        result.truncated = true;
        break;
      }
      result.paths.emplace_back(path.get());
    }
    if (error) {
      // Rows that came in time are kept; no row in time means no answer.
      if (anyRow && deadline.expired() && !deadline.stopped()) {
        result.truncated = true;
        return result;
      }
      deadline.fail("the file index stopped answering", error.get());
    }
    return result;
  }

  static constexpr std::size_t kMaxRecords = MacSearching::kMaxRecords;

  const TrackerEndpoint endpoint_;
  const std::shared_ptr<Sleeper> sleeper_;
  const double timeLimit_;
  const std::shared_ptr<MacSearching> fallback_;
  std::vector<std::string> terms_;
  std::vector<std::string> folded_;
  MacSearchKind kind_;
  glib::ObjectPtr<TrackerSparqlConnection> connection_;
  bool indexGivenUp_ = false;
  std::unique_ptr<MacSearchRun> walk_;
};

}  // namespace

std::unique_ptr<MacSearchRun> TrackerSearch::begin(const std::vector<std::string>& terms, MacSearchKind kind) {
  return std::make_unique<TrackerRun>(endpoint_, sleeper_, timeLimit_, fallback_, terms, kind);
}

}  // namespace bv
