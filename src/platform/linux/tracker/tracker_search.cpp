#include "platform/linux/tracker/tracker_search.h"

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/thread_name.h"
#include "core/log/log.h"
#include "core/text/case.h"
#include "core/text/number_text.h"
#include "localtools/desktop/folder_name_search.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/glib_ptr.h"
#include "platform/linux/tracker/tracker_index.h"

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
          nameThisThread("bv-index-limit");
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

std::unique_ptr<TrackerIndexConnection> connect(TrackerIndexConnect open, const TrackerEndpoint& endpoint,
                                                const FolderDeadline& deadline) {
  std::string failure;
  glib::ObjectPtr<GDBusConnection> bus =
      glib::openBus(endpoint.busAddress, G_BUS_TYPE_SESSION, failure, deadline.get());
  if (!bus) deadline.fail("the session bus is not reachable", failure);
  glib::ErrorPtr error;
  std::unique_ptr<TrackerIndexConnection> connection(
      open(endpoint.service.c_str(), bus.get(), deadline.get(), glib::out(error)));
  if (!connection) deadline.fail("the file index does not answer", error.get());
  return connection;
}

std::unique_ptr<TrackerIndexCursor> execute(TrackerIndexConnection& connection, const std::string& sparql,
                                            const std::function<void(TrackerIndexStatement&)>& bind,
                                            const FolderDeadline& deadline) {
  glib::ErrorPtr error;
  std::unique_ptr<TrackerIndexStatement> statement(
      connection.statement(sparql.c_str(), deadline.get(), glib::out(error)));
  if (!statement) deadline.fail("the file index refused the query", error.get());
  bind(*statement);
  std::unique_ptr<TrackerIndexCursor> cursor(statement->execute(deadline.get(), glib::out(error)));
  if (!cursor) deadline.fail("the file index could not search", error.get());
  return cursor;
}

class TrackerRun final : public MacSearchRun {
 public:
  TrackerRun(std::shared_ptr<PlatformModule> module, TrackerEndpoint endpoint, std::shared_ptr<Sleeper> sleeper,
             double timeLimit, std::shared_ptr<MacSearching> fallback, const std::vector<std::string>& terms,
             MacSearchKind kind, std::size_t wanted)
      : module_(std::move(module)),
        endpoint_(std::move(endpoint)),
        sleeper_(std::move(sleeper)),
        timeLimit_(timeLimit),
        fallback_(std::move(fallback)),
        terms_(terms),
        kind_(kind),
        wanted_(wanted) {
    for (const std::string& term : terms) folded_.push_back(text::foldForSearch(term));
  }

  MacFolderSearchResult search(const FolderScope& folder, std::stop_token stop) override {
    throwIfCancelled(stop);
    if (!indexGivenUp_) {
      try {
        // The module says once for the whole process when it is missing.
        const auto open = reinterpret_cast<TrackerIndexConnect>(module_->entry());
        FolderDeadline deadline(*sleeper_, timeLimit_, stop);
        if (!connection_) connection_ = connect(open, endpoint_, deadline);
        if (auto found = fromIndex(folder, deadline)) return std::move(*found);
        log::debug(log::domain::platform, "a folder the file index does not hold whole is walked");
      } catch (const IndexFailure& failure) {
        indexGivenUp_ = true;
        connection_.reset();
        log::warning(log::domain::platform, std::string("the file index cannot be used (") + failure.what() +
                                                "); the folders of this search are walked instead");
      } catch (const PlatformModule::Missing&) {
        indexGivenUp_ = true;
      }
    }
    if (!walk_) walk_ = fallback_->begin(terms_, kind_, wanted_);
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
        *connection_, kHoldsTreeQuery, [&](TrackerIndexStatement& statement) { statement.bind("url", url.get()); },
        deadline);
    const bool holds = held->next(deadline.get(), glib::out(error)) && held->boolean(0);
    if (error) deadline.fail("the file index stopped answering", error.get());
    if (!holds) return std::nullopt;

    const std::string root = folder.root.ends_with("/") ? folder.root : folder.root + "/";
    glib::CharsPtr prefix(g_filename_to_uri(root.c_str(), nullptr, glib::out(error)));
    if (!prefix) deadline.fail("the folder has no file address", error.get());
    auto cursor = execute(
        *connection_, queryText(terms_.size()),
        [&](TrackerIndexStatement& statement) {
          statement.bind("prefix", prefix.get());
          for (std::size_t i = 0; i < terms_.size(); ++i) {
            statement.bind(("t" + std::to_string(i)).c_str(), terms_[i].c_str());
          }
        },
        deadline);

    MacFolderSearchResult result;
    bool anyRow = false;
    while (cursor->next(deadline.get(), glib::out(error))) {
      anyRow = true;
      const char* found = cursor->text(0);
      const char* name = cursor->text(1);
      if (!found || !name) continue;
      glib::ErrorPtr pathError;
      glib::CharsPtr path(g_filename_from_uri(found, nullptr, glib::out(pathError)));
      if (!path || !std::string_view(path.get()).starts_with(root)) continue;
      if (!matchesSearchKind(kind_, fileExtension(path.get()))) continue;
      if (!matches(name, cursor->text(2), folded_)) continue;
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

  const std::shared_ptr<PlatformModule> module_;
  const TrackerEndpoint endpoint_;
  const std::shared_ptr<Sleeper> sleeper_;
  const double timeLimit_;
  const std::shared_ptr<MacSearching> fallback_;
  std::vector<std::string> terms_;
  std::vector<std::string> folded_;
  MacSearchKind kind_;
  std::size_t wanted_;  // for the walk; the index answers in full
  std::unique_ptr<TrackerIndexConnection> connection_;
  bool indexGivenUp_ = false;
  std::unique_ptr<MacSearchRun> walk_;
};

}  // namespace

std::unique_ptr<MacSearchRun> TrackerSearch::begin(const std::vector<std::string>& terms, MacSearchKind kind,
                                                   std::size_t wanted) {
  return std::make_unique<TrackerRun>(module_, endpoint_, sleeper_, timeLimit_, fallback_, terms, kind, wanted);
}

}  // namespace bv
