// The file index back end against a private Tracker endpoint.

#include "platform/linux/tracker/tracker_search.h"

#include <gtest/gtest.h>
#include <libtracker-sparql/tracker-sparql.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/concurrency/cancelled.h"
#include "platform/dbus_test_bus.h"
#include "platform/linux/glib/glib_ptr.h"
#include "support/fake_monotonic_clock.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
// The private D-Bus name the endpoint is started under and that every TrackerSearch in this file
// is pointed at.
constexpr const char* kService = "org.brivanta.TestIndex";

// Answers with one fixed path, so a test sees when it was asked.
class RecordingFallback final : public MacSearching {
 public:
  // Each call is counted, so the tests can assert whether the fallback was used.
  MacFolderSearchResult search(const FolderScope& folder, const std::vector<std::string>&, MacSearchKind,
                               std::stop_token) override {
    ++calls;
    return {{folder.root + "/from-fallback"}, false};
  }
  int calls = 0;
};

// A Tracker endpoint with the desktop's ontology on a private bus, holding
// file records for an approved folder and for places around it.
class TrackerSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test is skipped rather than failed on machines without the tracker3 binary.
    if (!fs::exists("/usr/bin/tracker3")) GTEST_SKIP() << "tracker3 is not installed; no index endpoint can run here";
    bus_ = std::make_unique<test::DBusTestBus>();
    // Runs the endpoint with its database in the bus's scratch folder and the nepomuk ontology,
    // and points its session bus at the private bus through DBUS_SESSION_BUS_ADDRESS. Its output
    // goes to endpoint.log.
    endpoint_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"tracker3", "endpoint", "--database", (bus_->scratch() / "index").string(),
                                 "--ontology", "nepomuk", "--dbus-service", kService, "--session"},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}}, std::nullopt,
        bus_->scratch() / "endpoint.log");
    // The test is skipped if the endpoint does not claim its name within 20 s.
    if (!bus_->waitForName(kService, std::chrono::seconds(20))) {
      GTEST_SKIP() << "the Tracker endpoint did not start on the private bus: " << bus_->log();
    }
    // The canonical path resolves any symlink in the temporary folder, so the root matches the
    // full paths the search reports.
    root_ = fs::canonical(folder_.path()).string() + "/approved";
    fs::create_directories(root_ + "/notes");
    // approved-other shares its start with approved, which catches a scope check that only
    // compares string prefixes.
    outside_ = fs::canonical(folder_.path()).string() + "/approved-other";
    fs::create_directories(outside_);
  }

  // A file record, and optionally its extracted text, as the file miner stores them.
  void index(const std::string& path, const std::string& text = "") {
    // The file is written to disk too; the record then gets a FileDataObject with its URL and
    // name, plus, for text, a separate nfo:Document stored as that file.
    std::ofstream(path) << text;
    glib::CharsPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    const std::string name = fs::path(path).filename().string();
    std::string update = "INSERT DATA { <" + std::string(uri.get()) + "> a nfo:FileDataObject ; nie:url \"" +
                         escaped(uri.get()) + "\" ; nfo:fileName \"" + escaped(name) + "\" .";
    if (!text.empty()) {
      // documents_ gives each text record its own urn:doc number.
      update += " <urn:doc:" + std::to_string(++documents_) + "> a nfo:Document ; nie:isStoredAs <" +
                std::string(uri.get()) + "> ; nie:plainTextContent \"" + escaped(text) + "\" .";
    }
    update += " }";
    glib::ErrorPtr error;
    tracker_sparql_connection_update(connection().get(), update.c_str(), nullptr, glib::out(error));
    ASSERT_FALSE(error) << error->message;
  }

  std::vector<std::string> find(const std::vector<std::string>& terms, MacSearchKind kind = MacSearchKind::any,
                                MonotonicClock* clock = nullptr) {
    // Each call builds a fresh TrackerSearch with an empty stop token, and sorts the results so
    // comparisons do not depend on index order.
    TrackerSearch search(clock ? *clock : clock_, fallback_, {kService, bus_->address()});
    FolderScope scope;
    scope.root = root_;
    auto found = search.search(scope, terms, kind, {}).paths;
    std::sort(found.begin(), found.end());
    return found;
  }

  // Backslash-escapes double quotes and backslashes for a double-quoted SPARQL literal, so a"b
  // becomes a\"b.
  static std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  }

  glib::ObjectPtr<TrackerSparqlConnection> connection() {
    // Each call opens a new client connection to the private bus and a Tracker connection to
    // kService over it; errors are not collected.
    glib::ObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        bus_->address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    return glib::ObjectPtr<TrackerSparqlConnection>(
        tracker_sparql_connection_bus_new(kService, nullptr, bus.get(), nullptr));
  }

  test::TempDir folder_;
  std::unique_ptr<test::DBusTestBus> bus_;
  std::unique_ptr<test::ChildProcess> endpoint_;
  SteadyClock clock_;
  std::shared_ptr<RecordingFallback> fallback_ = std::make_shared<RecordingFallback>();
  std::string root_;
  std::string outside_;
  int documents_ = 0;
};

TEST_F(TrackerSearchTest, FindsByNameAndWordStartBelowTheFolderOnly) {
  index(root_ + "/Budget 2026.pdf");
  index(root_ + "/notes/plan.md", "The BUDGETING meeting");
  index(root_ + "/notes/other.md", "overbudget is no word start");
  index(root_ + "/id_rsa_budget");
  index(outside_ + "/budget.pdf");
  index(fs::path(root_).parent_path().string() + "/budget.pdf");
  fs::create_symlink(outside_ + "/budget.pdf", root_ + "/budget-link.pdf");
  index(root_ + "/budget-link.pdf");

  // Denied names and links are the tool's to leave out; the index must not
  // reach past the folder, not even into a sibling sharing its name's start.
  EXPECT_EQ(find({"budget"}), (std::vector<std::string>{root_ + "/Budget 2026.pdf", root_ + "/budget-link.pdf",
                                                        root_ + "/id_rsa_budget", root_ + "/notes/plan.md"}));
  // The pdf kind keeps only the two .pdf names from the same matches.
  EXPECT_EQ(find({"budget"}, MacSearchKind::pdf),
            (std::vector<std::string>{root_ + "/Budget 2026.pdf", root_ + "/budget-link.pdf"}));
  // Every term must match: only plan.md has both budget and meeting in its text.
  EXPECT_EQ(find({"budget", "meeting"}), (std::vector<std::string>{root_ + "/notes/plan.md"}));
  // The fallback is not consulted while the index answers.
  EXPECT_EQ(fallback_->calls, 0);
}

TEST_F(TrackerSearchTest, HostileTermsStayLiteral) {
  index(root_ + "/a\"b}c.txt");
  index(root_ + "/plain.txt", "nothing here");
  // Quotes, braces, SPARQL keywords, a lone backslash, a tilde, quote-and-pipe text and an
  // embedded NUL must all be searched as literal text; only the first term matches a file name.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"\"b}", {root_ + "/a\"b}c.txt"}},
      {"\") } DELETE WHERE { ?s ?p ?o } #", {}},
      {"} UNION { ?f nie:url ?url", {}},
      {"\\", {}},
      {"~prefix", {}},
      {"' || true || '", {}},
      {std::string("a\0b", 3), {}},
  };
  for (const auto& [term, expected] : cases) EXPECT_EQ(find({term}), expected) << term;
  // The records are all still there.
  EXPECT_EQ(find({"plain"}), std::vector<std::string>{root_ + "/plain.txt"});
  EXPECT_EQ(fallback_->calls, 0);
}

TEST_F(TrackerSearchTest, StopsAtTheRecordLimitAndTheTimeLimit) {
  std::string update = "INSERT DATA {";
  // Using <= inserts kMaxRecords + 1 records in one update, one more than the limit, with no files
  // on disk.
  for (std::size_t i = 0; i <= MacSearching::kMaxRecords; ++i) {
    const std::string uri = "file://" + root_ + "/many-" + std::to_string(i) + ".txt";
    update += " <" + uri + "> a nfo:FileDataObject ; nie:url \"" + uri + "\" ; nfo:fileName \"many-" +
              std::to_string(i) + ".txt\" .";
  }
  update += " }";
  glib::ErrorPtr error;
  tracker_sparql_connection_update(connection().get(), update.c_str(), nullptr, glib::out(error));
  ASSERT_FALSE(error) << error->message;

  TrackerSearch search(clock_, fallback_, {kService, bus_->address()});
  FolderScope scope;
  scope.root = root_;
  const auto all = search.search(scope, {"many"}, MacSearchKind::any, {});
  // The search returns exactly kMaxRecords paths and marks the result truncated.
  EXPECT_EQ(all.paths.size(), MacSearching::kMaxRecords);
  EXPECT_TRUE(all.truncated);

  // A clock already past the limit when the first record arrives.
  struct LateClock final : MonotonicClock {
    // The first reading is 0 s and every later one is 11 s.
    TimePoint now() override { return TimePoint(std::chrono::seconds(calls++ == 0 ? 0 : 11)); }
    int calls = 0;
  } late;
  TrackerSearch slow(late, fallback_, {kService, bus_->address()});
  const auto cut = slow.search(scope, {"many"}, MacSearchKind::any, {});
  // With the time already used up, nothing is returned and the result is marked truncated.
  EXPECT_TRUE(cut.paths.empty());
  EXPECT_TRUE(cut.truncated);
}

TEST_F(TrackerSearchTest, AStoppedSearchIsCancelledNotFallenBack) {
  std::stop_source stop;
  // The stop is requested before the search starts.
  stop.request_stop();
  TrackerSearch search(clock_, fallback_, {kService, bus_->address()});
  FolderScope scope;
  scope.root = root_;
  EXPECT_THROW(search.search(scope, {"x"}, MacSearchKind::any, stop.get_token()), Cancelled);
  // Cancellation surfaces as Cancelled rather than as a fallback answer.
  EXPECT_EQ(fallback_->calls, 0);
}

TEST(TrackerSearchFallback, AnIndexThatDoesNotAnswerLeavesItToTheFolderSearch) {
  test::DBusTestBus bus;
  SteadyClock clock;
  auto fallback = std::make_shared<RecordingFallback>();
  // No service owns this name on the empty bus, so the index cannot answer.
  TrackerSearch search(clock, fallback, {"org.brivanta.NoSuchIndex", bus.address()});
  FolderScope scope;
  scope.root = "/nowhere";
  // The fallback's answer is passed through as it is, after exactly one call.
  EXPECT_EQ(search.search(scope, {"x"}, MacSearchKind::any, {}).paths,
            std::vector<std::string>{"/nowhere/from-fallback"});
  EXPECT_EQ(fallback->calls, 1);
}

}  // namespace
}  // namespace bv
