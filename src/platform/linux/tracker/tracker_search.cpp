#include "platform/linux/tracker/tracker_search.h"

#include <libtracker-sparql/tracker-sparql.h>

#include <filesystem>
#include <stdexcept>

#include "core/concurrency/cancelled.h"
#include "core/log/log.h"
#include "core/text/case.h"
#include "localtools/mac/folder_name_search.h"
#include "platform/linux/glib/glib_ptr.h"

namespace bv {

namespace {

// Only generated parameter names go into the text; the terms and the folder
// are bound. Each term must be in the name or in the extracted text.
std::string queryText(std::size_t termCount) {
  std::string text =
      "SELECT ?url ?name ?text WHERE {"
      " ?f a nfo:FileDataObject ; nie:url ?url ; nfo:fileName ?name ."
      " OPTIONAL { ?ie nie:isStoredAs ?f ; nie:plainTextContent ?text }"
      " FILTER (STRSTARTS(?url, ~prefix))";
  for (std::size_t i = 0; i < termCount; ++i) {
    const std::string name = "~t" + std::to_string(i);
    text += " FILTER (CONTAINS(LCASE(?name), " + name + ") || CONTAINS(LCASE(COALESCE(?text, \"\")), " + name + "))";
  }
  return text + " }";
}

// The index's LCASE is close to, not the same as, the app's case folding:
// the hit is checked again as the folder search would.
bool matches(const std::string& name, const char* text, const std::vector<std::string>& folded) {
  const std::string foldedName = text::foldCase(name);
  std::optional<std::string> foldedText;
  for (const std::string& term : folded) {
    if (foldedName.find(term) != std::string::npos) continue;
    if (!text) return false;
    if (!foldedText) foldedText = text::foldCase(text);
    if (!hasWordStartingWith(*foldedText, term)) return false;
  }
  return true;
}

struct IndexFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void throwOnError(const glib::ErrorPtr& error, const char* what) {
  if (!error) return;
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) throw Cancelled{};
  throw IndexFailure(std::string(what) + ": " + error->message);
}

glib::ObjectPtr<TrackerSparqlConnection> connect(const TrackerSearch::Endpoint& endpoint, GCancellable* cancellable) {
  glib::ErrorPtr error;
  glib::ObjectPtr<GDBusConnection> bus(
      endpoint.busAddress.empty()
          ? g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, glib::out(error))
          : g_dbus_connection_new_for_address_sync(
                endpoint.busAddress.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, cancellable, glib::out(error)));
  throwOnError(error, "the session bus is not reachable");
  glib::ObjectPtr<TrackerSparqlConnection> connection(
      tracker_sparql_connection_bus_new(endpoint.service.c_str(), nullptr, bus.get(), glib::out(error)));
  throwOnError(error, "the file index does not answer");
  return connection;
}

}  // namespace

MacFolderSearchResult TrackerSearch::search(const FolderScope& folder, const std::vector<std::string>& terms,
                                            MacSearchKind kind, std::stop_token stop) {
  throwIfCancelled(stop);
  const auto deadline = clock_.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeLimit_);
  glib::ObjectPtr<GCancellable> cancellable(g_cancellable_new());
  std::stop_callback onStop(stop, [c = cancellable.get()] { g_cancellable_cancel(c); });
  std::vector<std::string> folded;
  for (const std::string& term : terms) folded.push_back(text::foldCase(term));

  try {
    const auto connection = connect(endpoint_, cancellable.get());
    glib::ErrorPtr error;
    const std::string sparql = queryText(folded.size());
    glib::ObjectPtr<TrackerSparqlStatement> statement(tracker_sparql_connection_query_statement(
        connection.get(), sparql.c_str(), cancellable.get(), glib::out(error)));
    throwOnError(error, "the file index refused the query");
    const std::string root = folder.root.ends_with("/") ? folder.root : folder.root + "/";
    glib::CharsPtr prefix(g_filename_to_uri(root.c_str(), nullptr, glib::out(error)));
    throwOnError(error, "the folder has no file address");
    tracker_sparql_statement_bind_string(statement.get(), "prefix", prefix.get());
    for (std::size_t i = 0; i < folded.size(); ++i) {
      tracker_sparql_statement_bind_string(statement.get(), ("t" + std::to_string(i)).c_str(), folded[i].c_str());
    }
    glib::ObjectPtr<TrackerSparqlCursor> cursor(
        tracker_sparql_statement_execute(statement.get(), cancellable.get(), glib::out(error)));
    throwOnError(error, "the file index could not search");

    MacFolderSearchResult result;
    while (tracker_sparql_cursor_next(cursor.get(), cancellable.get(), glib::out(error))) {
      throwIfCancelled(stop);
      if (clock_.now() >= deadline) {
        result.truncated = true;
        break;
      }
      const char* url = tracker_sparql_cursor_get_string(cursor.get(), 0, nullptr);
      const char* name = tracker_sparql_cursor_get_string(cursor.get(), 1, nullptr);
      if (!url || !name) continue;
      glib::ErrorPtr pathError;
      glib::CharsPtr path(g_filename_from_uri(url, nullptr, glib::out(pathError)));
      if (!path || !std::string_view(path.get()).starts_with(root)) continue;
      if (!matchesSearchKind(kind, fileExtension(path.get()))) continue;
      if (!matches(name, tracker_sparql_cursor_get_string(cursor.get(), 2, nullptr), folded)) continue;
      if (result.paths.size() == kMaxRecords) {
        result.truncated = true;
        break;
      }
      result.paths.emplace_back(path.get());
    }
    throwOnError(error, "the file index stopped answering");
    return result;
  } catch (const IndexFailure& failure) {
    log::warning(log::domain::platform,
                 std::string("the file index cannot be used, the folder is walked instead (") + failure.what() + ")");
  }
  return fallback_->search(folder, terms, kind, stop);
}

}  // namespace bv
