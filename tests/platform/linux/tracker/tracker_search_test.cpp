// The file index back end against a private Tracker endpoint, filled the way
// the desktop's file miner fills it.

#include "platform/linux/tracker/tracker_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libtracker-sparql/tracker-sparql.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "core/concurrency/cancelled.h"
#include "localtools/desktop/folder_name_search.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/glib_ptr.h"
#include "support/dbus/dbus_test_bus.h"
#include "support/fake_sleeper.h"
#include "support/log_capture.h"
#include "support/platform_modules.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
constexpr const char* kService = "org.brivanta.TestIndex";

// The folder walk, noting which folders it was asked to walk.
class RecordingWalk final : public MacSearching {
 public:
  std::unique_ptr<MacSearchRun> begin(const std::vector<std::string>& terms, MacSearchKind kind,
                                      std::size_t wanted = kMaxRecords) override {
    class Run final : public MacSearchRun {
     public:
      Run(RecordingWalk& owner, std::vector<std::string> terms, MacSearchKind kind, std::size_t wanted)
          : owner_(owner), terms_(std::move(terms)), kind_(kind), wanted_(wanted) {}
      MacFolderSearchResult search(const FolderScope& folder, std::stop_token stop) override {
        owner_.walked.push_back(folder.root);
        return owner_.walk.search(folder, terms_, kind_, stop, wanted_);
      }

     private:
      RecordingWalk& owner_;
      std::vector<std::string> terms_;
      MacSearchKind kind_;
      std::size_t wanted_;
    };
    return std::make_unique<Run>(*this, terms, kind, wanted);
  }
  SteadyClock clock;
  FolderNameSearch walk{clock};
  std::vector<std::string> walked;
};

FolderScope scopeOf(const std::string& root) {
  FolderScope scope;
  scope.root = root;
  scope.rootFd = UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return scope;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A Tracker endpoint with the desktop's ontology on a private bus. Records
// are laid out as the file miner lays them out: each folder an information
// element of its own, each indexed root one that is its own data source,
// every file pointing at its root and its folder.
class TrackerSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/tracker3")) GTEST_SKIP() << "tracker3 is not installed; no index endpoint can run here";
    bus_ = std::make_unique<test::DBusTestBus>();
    endpoint_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"tracker3", "endpoint", "--database", (bus_->scratch() / "index").string(),
                                 "--ontology", "nepomuk", "--dbus-service", kService, "--session"},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}}, std::nullopt,
        bus_->scratch() / "endpoint.log");
    if (!bus_->waitForName(kService, std::chrono::seconds(20))) {
      GTEST_SKIP() << "the Tracker endpoint did not start on the private bus: " << bus_->log();
    }
    home_ = fs::canonical(folder_.path()).string() + "/home";
    fs::create_directories(home_);
    // The miner's defaults: the home folder at its top level only, Documents whole.
    root(home_);
    root(home_ + "/Documents");
    approved_ = home_ + "/Documents/approved";
    outside_ = home_ + "/Documents/approved-other";
    fs::create_directories(approved_ + "/notes");
    fs::create_directories(outside_);
  }

  void TearDown() override {
    // A stopped endpoint cannot end until it runs again.
    if (endpoint_) ::kill(endpoint_->pid(), SIGCONT);
  }

  // A file on disk, with its record and optionally its extracted text; the
  // record of each folder on the way, down from the root it lies in.
  void index(const std::string& path, const std::string& text = "") {
    write(path, text);
    record(path, text);
  }

  static void write(const std::string& path, const std::string& text = "") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }

  void root(const std::string& path) {
    fs::create_directories(path);
    const std::string urn = folderUrn(path);
    update("INSERT DATA { <" + urn +
           "> a nfo:Folder, tracker:IndexedFolder ; tracker:available true ; "
           "nie:rootElementOf <" +
           urn + "> ; nie:isStoredAs <" + uri(path) + "> . <" + uri(path) + "> a nfo:FileDataObject ; nie:url \"" +
           escaped(uri(path)) + "\" ; nfo:fileName \"" + escaped(fs::path(path).filename().string()) +
           "\" ; nie:interpretedAs <" + urn + "> ; nie:dataSource <" + urn + "> . }");
    roots_.push_back(path);
  }

  void record(const std::string& path, const std::string& text = "", bool folder = false) {
    const std::string parent = fs::path(path).parent_path().string();
    const std::string root = rootOf(path);
    if (parent != root && !urns_.contains(parent)) record(parent, "", true);
    std::string update = "INSERT DATA { <" + uri(path) + "> a nfo:FileDataObject ; nie:url \"" + escaped(uri(path)) +
                         "\" ; nfo:fileName \"" + escaped(fs::path(path).filename().string()) +
                         "\" ; nie:dataSource <" + folderUrn(root) + "> ; nfo:belongsToContainer <" +
                         folderUrn(parent) + "> .";
    if (folder) {
      update += " <" + folderUrn(path) + "> a nfo:Folder ; nie:isStoredAs <" + uri(path) + "> . <" + uri(path) +
                "> nie:interpretedAs <" + folderUrn(path) + "> .";
    }
    if (!text.empty()) {
      update += " <urn:doc:" + std::to_string(++documents_) + "> a nfo:Document ; nie:isStoredAs <" + uri(path) +
                "> ; nie:plainTextContent \"" + escaped(text) + "\" .";
    }
    this->update(update + " }");
  }

  std::string rootOf(const std::string& path) const {
    std::string best;
    for (const auto& root : roots_) {
      if (path.starts_with(root + "/") && root.size() > best.size()) best = root;
    }
    return best;
  }

  std::string folderUrn(const std::string& path) {
    auto [found, added] = urns_.emplace(path, "urn:folder:" + std::to_string(urns_.size() + 1));
    return found->second;
  }

  static std::string uri(const std::string& path) {
    glib::CharsPtr text(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return text.get();
  }

  void update(const std::string& sparql) {
    glib::ErrorPtr error;
    tracker_sparql_connection_update(connection().get(), sparql.c_str(), nullptr, glib::out(error));
    ASSERT_FALSE(error) << error->message << "\n" << sparql;
  }

  TrackerSearch search(double timeLimit = TrackerSearch::kTimeLimitSeconds) {
    return TrackerSearch(walk_, {kService, bus_->address()}, sleeper_, timeLimit,
                         test::builtPlatformModule(kTrackerModuleFile));
  }

  std::vector<std::string> find(const std::string& folder, const std::vector<std::string>& terms,
                                MacSearchKind kind = MacSearchKind::any) {
    auto found = search().begin(terms, kind)->search(scopeOf(folder), {}).paths;
    std::sort(found.begin(), found.end());
    return found;
  }

  glib::ObjectPtr<TrackerSparqlConnection>& connection() {
    if (!connection_) {
      std::string failure;
      bus_connection_ = glib::openBus(bus_->address(), G_BUS_TYPE_SESSION, failure);
      connection_.reset(tracker_sparql_connection_bus_new(kService, nullptr, bus_connection_.get(), nullptr));
    }
    return connection_;
  }

  // The serial of the next connection the bus hands out.
  int nextConnectionSerial() {
    std::string failure;
    auto probe = glib::openBus(bus_->address(), G_BUS_TYPE_SESSION, failure);
    const std::string name = g_dbus_connection_get_unique_name(probe.get());
    return std::stoi(name.substr(name.find('.') + 1)) + 1;
  }

  test::TempDir folder_;
  std::unique_ptr<test::DBusTestBus> bus_;
  std::unique_ptr<test::ChildProcess> endpoint_;
  glib::ObjectPtr<GDBusConnection> bus_connection_;
  glib::ObjectPtr<TrackerSparqlConnection> connection_;
  // Held: no folder's time limit passes unless a test lets it.
  std::shared_ptr<FakeSleeper> sleeper_ = [] {
    auto sleeper = std::make_shared<FakeSleeper>();
    sleeper->hold();
    return sleeper;
  }();
  std::shared_ptr<RecordingWalk> walk_ = std::make_shared<RecordingWalk>();
  std::string home_;
  std::string approved_;
  std::string outside_;
  std::vector<std::string> roots_;
  std::map<std::string, std::string> urns_;
  int documents_ = 0;
};

TEST_F(TrackerSearchTest, FindsByNameAndWordStartBelowTheFolderOnly) {
  index(approved_ + "/Budget 2026.pdf");
  index(approved_ + "/notes/plan.md", "The BUDGETING meeting");
  index(approved_ + "/notes/other.md", "overbudget is no word start");
  index(approved_ + "/id_rsa_budget");
  index(outside_ + "/budget.pdf");
  index(home_ + "/Documents/budget.pdf");
  fs::create_symlink(outside_ + "/budget.pdf", approved_ + "/budget-link.pdf");
  record(approved_ + "/budget-link.pdf");

  // Denied names and links are the tool's to leave out; the index must not
  // reach past the folder, not even into a sibling sharing its name's start.
  EXPECT_EQ(find(approved_, {"budget"}),
            (std::vector<std::string>{approved_ + "/Budget 2026.pdf", approved_ + "/budget-link.pdf",
                                      approved_ + "/id_rsa_budget", approved_ + "/notes/plan.md"}));
  EXPECT_EQ(find(approved_, {"budget"}, MacSearchKind::pdf),
            (std::vector<std::string>{approved_ + "/Budget 2026.pdf", approved_ + "/budget-link.pdf"}));
  EXPECT_EQ(find(approved_, {"budget", "meeting"}), (std::vector<std::string>{approved_ + "/notes/plan.md"}));
  EXPECT_TRUE(walk_->walked.empty());
}

// The miner reads the home folder at its top level only: a project below it
// has no records, and one made since the last crawl none either. Such folders
// are walked, in the same search as folders the index holds.
TEST_F(TrackerSearchTest, FoldersTheIndexDoesNotHoldWholeAreWalked) {
  const std::string code = home_ + "/code";
  const std::string project = code + "/project";
  write(project + "/budget.md");
  write(project + "/src/budget-notes.txt");
  record(code, "", true);
  index(home_ + "/budget-top.txt");
  // A record without a file shows where the index answered.
  record(approved_ + "/budget-from-index.pdf");

  auto run = search().begin({"budget"}, MacSearchKind::any);
  const auto sorted = [](std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  EXPECT_EQ(sorted(run->search(scopeOf(project), {}).paths),
            (std::vector<std::string>{project + "/budget.md", project + "/src/budget-notes.txt"}));
  EXPECT_EQ(sorted(run->search(scopeOf(code), {}).paths),
            (std::vector<std::string>{project + "/budget.md", project + "/src/budget-notes.txt"}));
  EXPECT_EQ(sorted(run->search(scopeOf(home_), {}).paths).size(), 3u);
  EXPECT_EQ(run->search(scopeOf(approved_), {}).paths, std::vector<std::string>{approved_ + "/budget-from-index.pdf"});
  EXPECT_EQ(walk_->walked, (std::vector<std::string>{project, code, home_}));
}

// "Muller" finds "Müller", "strasse" "Straße": names and text are folded the
// same way by the index, by the hits' check and by the folder walk.
TEST_F(TrackerSearchTest, AccentsAndCaseFoldTheSameInBothBackEnds) {
  const std::string walked = home_ + "/walked";
  // The home folder's subfolders have no records.
  for (const std::string& folder : {approved_, walked}) {
    const auto add = [&](const std::string& name, const std::string& text = "") {
      folder == approved_ ? index(folder + name, text) : write(folder + name, text);
    };
    add("/M\u00FCller Angebot.pdf");
    add("/STRASSE.txt");
    add("/Stra\u00DFenplan.odt");
    add("/notes.md", "Die Gr\u00F6\u00DFe des Raums");
    add("/other.md", "nothing here");
  }
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"muller", {"/M\u00FCller Angebot.pdf"}},
      {"M\u00DCLLER", {"/M\u00FCller Angebot.pdf"}},
      {"Mu\u0308ller", {"/M\u00FCller Angebot.pdf"}},
      {"strasse", {"/STRASSE.txt", "/Stra\u00DFenplan.odt"}},
      {"stra\u00DFe", {"/STRASSE.txt", "/Stra\u00DFenplan.odt"}},
      {"grosse", {"/notes.md"}},
      {"GR\u00D6SSE", {"/notes.md"}},
  };
  for (const std::string& folder : {approved_, walked}) {
    for (const auto& [term, names] : cases) {
      std::vector<std::string> expected;
      for (const auto& name : names) expected.push_back(folder + name);
      EXPECT_EQ(find(folder, {term}), expected) << term << " in " << folder;
    }
  }
  EXPECT_EQ(std::count(walk_->walked.begin(), walk_->walked.end(), approved_), 0);
}

TEST_F(TrackerSearchTest, HostileTermsStayLiteral) {
  index(approved_ + "/a\"b}c.txt");
  index(approved_ + "/plain.txt", "nothing here");
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"\"b}", {approved_ + "/a\"b}c.txt"}},
      {"\") } DELETE WHERE { ?s ?p ?o } #", {}},
      {"} UNION { ?f nie:url ?url", {}},
      {"\\", {}},
      {"~prefix", {}},
      {"' || true || '", {}},
      {std::string("a\0b", 3), {}},
  };
  for (const auto& [term, expected] : cases) EXPECT_EQ(find(approved_, {term}), expected) << term;
  // The records are all still there.
  EXPECT_EQ(find(approved_, {"plain"}), std::vector<std::string>{approved_ + "/plain.txt"});
  EXPECT_TRUE(walk_->walked.empty());
}

TEST_F(TrackerSearchTest, StopsAtTheRecordLimit) {
  index(approved_ + "/deep/seed.txt");
  std::string update = "INSERT DATA {";
  for (std::size_t i = 0; i <= MacSearching::kMaxRecords; ++i) {
    const std::string path = approved_ + "/many-" + std::to_string(i) + ".txt";
    update += " <" + uri(path) + "> a nfo:FileDataObject ; nie:url \"" + uri(path) + "\" ; nfo:fileName \"many-" +
              std::to_string(i) + ".txt\" .";
  }
  this->update(update + " }");
  const auto all = search().begin({"many"}, MacSearchKind::any)->search(scopeOf(approved_), {});
  EXPECT_EQ(all.paths.size(), MacSearching::kMaxRecords);
  EXPECT_TRUE(all.truncated);
}

// A search connects once, however many folders it has. An index that stops
// answering is left when the folder's time runs out, the folder is walked,
// and the rest of the search walks without waiting on the index again; the
// log says so once.
TEST_F(TrackerSearchTest, AnIndexThatHangsIsLeftAtTheTimeLimitOncePerSearch) {
  const std::string second = home_ + "/Documents/second";
  const std::string third = home_ + "/Documents/third";
  index(approved_ + "/budget.txt");
  index(second + "/budget.txt");
  index(third + "/budget.txt");
  test::CapturedLog log;

  const int firstSerial = nextConnectionSerial();
  auto run = search().begin({"budget"}, MacSearchKind::any);
  EXPECT_EQ(run->search(scopeOf(approved_), {}).paths, std::vector<std::string>{approved_ + "/budget.txt"});
  EXPECT_EQ(run->search(scopeOf(second), {}).paths, std::vector<std::string>{second + "/budget.txt"});
  // The probe itself took the first serial; the search one more, and only one.
  EXPECT_EQ(nextConnectionSerial(), firstSerial + 2);
  EXPECT_TRUE(walk_->walked.empty());

  ASSERT_EQ(::kill(endpoint_->pid(), SIGSTOP), 0);
  const std::size_t timers = sleeper_->count();
  auto hung = std::async(std::launch::async, [&] { return run->search(scopeOf(third), {}); });
  ASSERT_TRUE(sleeper_->waitForSleeps(timers + 1));
  sleeper_->releaseOne();  // the folder's time is up
  EXPECT_EQ(hung.get().paths, std::vector<std::string>{third + "/budget.txt"});
  EXPECT_EQ(run->search(scopeOf(approved_), {}).paths, std::vector<std::string>{approved_ + "/budget.txt"});
  EXPECT_EQ(walk_->walked, (std::vector<std::string>{third, approved_}));
  EXPECT_EQ(sleeper_->count(), timers + 1) << "the index was asked again";

  int warnings = 0;
  for (const auto& record : log.records()) warnings += record.level == log::Level::warning;
  EXPECT_EQ(warnings, 1) << log.text();
}

TEST_F(TrackerSearchTest, AStoppedSearchIsCancelledNotWalked) {
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(search().begin({"x"}, MacSearchKind::any)->search(scopeOf(approved_), stop.get_token()), Cancelled);
  EXPECT_TRUE(walk_->walked.empty());
}

TEST(TrackerSearchFallback, AnIndexThatDoesNotAnswerLeavesItToTheWalk) {
  test::DBusTestBus bus;
  test::TempDir folder;
  auto walk = std::make_shared<RecordingWalk>();
  TrackerSearch search(walk, {"org.brivanta.NoSuchIndex", bus.address()}, std::make_shared<RealSleeper>(),
                       TrackerSearch::kTimeLimitSeconds, test::builtPlatformModule(kTrackerModuleFile));
  const std::string root = fs::canonical(folder.path()).string();
  std::ofstream(root + "/x.txt") << "";
  test::CapturedLog log;
  auto run = search.begin({"x"}, MacSearchKind::any);
  EXPECT_EQ(run->search(scopeOf(root), {}).paths, std::vector<std::string>{root + "/x.txt"});
  EXPECT_EQ(run->search(scopeOf(root), {}).paths, std::vector<std::string>{root + "/x.txt"});
  EXPECT_EQ(walk->walked.size(), 2u);
  EXPECT_EQ(log.messages(log::domain::platform).size(), 1u) << log.text();
}

// Without its module every folder of every search is walked, and the log
// says once, for the whole process, what is missing.
TEST(TrackerSearchFallback, WithoutItsModuleEverySearchIsWalkedAndTheLogSaysWhatIsMissing) {
  test::TempDir folder;
  const auto missing = folder.path() / kTrackerModuleFile;
  auto walk = std::make_shared<RecordingWalk>();
  TrackerSearch search(walk, {"org.brivanta.NoSuchIndex", "unix:path=/nonexistent"}, std::make_shared<RealSleeper>(),
                       TrackerSearch::kTimeLimitSeconds, missing);
  const std::string root = fs::canonical(folder.path()).string();
  std::ofstream(root + "/x.txt") << "";
  test::CapturedLog log;
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(search.begin({"x"}, MacSearchKind::any)->search(scopeOf(root), {}).paths,
              std::vector<std::string>{root + "/x.txt"});
  }
  EXPECT_EQ(walk->walked.size(), 2u);
  const auto messages = log.messages(log::domain::platform);
  ASSERT_EQ(messages.size(), 1u) << log.text();
  EXPECT_TRUE(messages[0].starts_with("File index search support isn't installed: " + missing.string())) << messages[0];
  EXPECT_NE(messages[0].find("libtracker-sparql-3.0-0"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace bv
