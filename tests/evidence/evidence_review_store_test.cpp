// What waits for review survives a quit: the store's file round trip, what
// it does with a file it cannot read, and the review queue across a restart.
#include "evidence/evidence_review_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "core/files/atomic_write.h"
#include "core/files/read_file.h"
#include "core/json/codec.h"
#include "core/kept/kept_file.h"
#include "core/kept/kept_list.h"
#include "core/time/iso8601.h"
#include "evidence/evidence_reader_answer.h"
#include "evidence/local_evidence_center.h"
#include "evidence/local_evidence_parser.h"
#include "evidence_fakes.h"
#include "evidence_printers.h"
#include "support/fake_clock.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace store_test {

using test::eventually;

const InputRequestItem kTarget{"run_1", "ir_1", "Week 9 review", "Acme", CapturePurpose::weeklyReviewMetrics};

EvidenceField row(std::string label, std::string value, std::string unit) {
  return {std::move(label), std::move(value), std::move(unit), "2026-03-01T09:15:00Z"};
}

class StoreTest : public testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "Brivanta" / EvidenceReviewStore::kFileName; }
  std::vector<std::filesystem::path> asideFiles() const { return test::movedAsideFiles(file().parent_path()); }

  test::TempDir dir;
  ManualMainQueue queue;
  FakeClock clock{Date(std::chrono::seconds(1772356500))};
};

// The largest items the reader and the review make: 500 rows of lines as
// long as the reader's answer lets them be, with characters the file must
// escape, both readings of a number, and the notes the list shows.
TEST_F(StoreTest, WhatItWritesItReadsBack) {
  std::string longLabel;
  const std::string pieces[] = {"\"", "\\", "e\xCC\x81", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "/", "\x7F"};
  for (std::size_t i = 0; longLabel.size() < kMaxReaderLineBytes - 8; ++i) longLabel += pieces[i % std::size(pieces)];
  std::vector<EvidenceField> rows;
  for (std::size_t i = 0; i < LocalEvidenceParser::kMaxRows; ++i) {
    EvidenceField field = row(longLabel, "1234,56", i % 2 ? "usd" : "");
    if (i % 3 == 0) field.otherReading = "1.234";
    if (i % 5 == 0)
      field = EvidenceField{field.label,
                            "",
                            field.unit,
                            field.observedAt,
                            std::nullopt,
                            "check this number",
                            longLabel.substr(0, LocalEvidenceParser::kMaxSourceCharacters)};
    if (i % 10 == 0) field.scale = SectionScale{"Mio. \xE2\x82\xAC", 6, "4,7"};
    rows.push_back(std::move(field));
  }
  auto csv = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "Umsatz \xE2\x80\x9CQ4\xE2\x80\x9D.csv", rows);
  csv.contentHash = std::string(64, 'a');
  // The rest of a file partly saved keeps the reviews its rows went to.
  csv.sent = {{"ir_8", "Week 8 review", {"Umsatz"}}, {"ir_9", "Week 9 \xE2\x80\x9Creview\xE2\x80\x9D", {}}};
  const std::vector<WaitingEvidence> items = {
      {csv, "Only the first 500 of 812 rows of Umsatz.csv are up for review."},
      // Sent, or being sent, when the app stopped.
      {LocalEvidenceItem::make(LocalEvidenceSourceKind::screen, "Screen region", {row("Signups", "42", "")}), "",
       EvidenceSending{"ir_9", "Week 9 \xE2\x80\x9Creview\xE2\x80\x9D", "2026-03-01T09:15:00Z"}},
      // Its commit about to leave: the receipt's key is kept with it.
      {LocalEvidenceItem::make(LocalEvidenceSourceKind::text, "b.txt", {row("Signups", "7", "")}), "",
       EvidenceSending{"ir_9", "Week 9 review", "2026-03-01T09:15:00Z", "run_1", "run_1:metrics:step_\xC3\xA4/1"}},
      {LocalEvidenceItem::make(LocalEvidenceSourceKind::pdf, "empty.pdf", {}), "Metrics saved to Week 9 review."},
  };
  {
    EvidenceReviewStore store(queue, file(), clock);
    for (const auto& item : items) store.put(item);
    store.flush();
  }
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EvidenceReviewStore store(queue, file(), clock);
  const auto loaded = store.load();
  EXPECT_EQ(loaded.items, items);
  EXPECT_FALSE(loaded.movedAside);

  for (const auto& item : items) store.remove(item.item.id);
  store.flush();
  EXPECT_TRUE(store.load().items.empty());
}

// A value an earlier version kept on a scaled row may have meant the file's
// number or the scaled one: it comes back asking, never sent as either.
TEST_F(StoreTest, AValueAnEarlierVersionKeptUnderAScaleAsksAgain) {
  EvidenceField scaled = row("Umsatz Nord", "4,7", "usd");
  scaled.scale = SectionScale{"Mio. \xE2\x82\xAC", 6, "4,7"};
  const auto item =
      LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "Regionen.csv", {scaled, row("Kunden", "12", "")});
  {
    EvidenceReviewStore store(queue, file(), clock);
    store.put({item, ""});
    store.flush();
  }
  std::ifstream in(file());
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  const auto at = text.find("\"sectionScale\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string("\"sectionScale\"").size(), "\"scale\"");
  std::ofstream(file(), std::ios::trunc) << text;

  EvidenceReviewStore store(queue, file(), clock);
  const auto loaded = store.load();
  ASSERT_EQ(loaded.items.size(), 1u);
  const auto& fields = loaded.items[0].item.fields;
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].valueText, "");
  EXPECT_EQ(fields[0].doubt, "check this number");
  EXPECT_EQ(fields[0].scale, scaled.scale);
  EXPECT_EQ(fields[1].valueText, "12") << "a row without a scale stays as it was";
}

// Anything at the file's place that is not a list this app wrote is moved
// aside whole, and the queue starts empty: an empty list takes its place.
TEST_F(StoreTest, AFileItCannotReadIsMovedAside) {
  for (const std::string& content : {std::string("not json"), std::string(R"({"list":[]})")}) {
    std::filesystem::remove_all(file().parent_path());
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << content;
    EvidenceReviewStore store(queue, file(), clock);
    const auto loaded = store.load();
    EXPECT_TRUE(loaded.items.empty()) << content;
    const auto told = store.movedAside().get();
    ASSERT_TRUE(told) << content;
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u) << content;
    EXPECT_EQ(*told, "The evidence waiting for review couldn\xE2\x80\x99t be read; it was kept in " +
                         aside.front().string() + ".");
    EXPECT_EQ(readFile(aside.front()), content);
    EXPECT_EQ(readFile(file()), R"({"items":[]})");
  }
}

WaitingEvidence waiting(std::string name, std::string value = "1") {
  return {LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, std::move(name), {row("Visitors", value, "count")}),
          ""};
}

std::vector<std::string> names(const std::vector<WaitingEvidence>& items) {
  std::vector<std::string> out;
  for (const auto& w : items) out.push_back(w.item.sourceName);
  return out;
}

// The names of the items in the file, whoever shows them.
std::vector<std::string> namesInFile(const std::filesystem::path& file) {
  std::vector<std::string> out;
  const auto root = json::parse(readFile(file));
  for (const auto& item : root.asObject().at("items").asArray()) {
    out.push_back(item.asObject().at("sourceName").asString());
  }
  return out;
}

// Puts `item` in the file as another program would, at `at`.
void insertItem(const std::filesystem::path& file, std::size_t at, const std::string& item) {
  json::Value root = json::parse(readFile(file));
  auto& items = root.asObject().find("items")->second.asArray();
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), json::parse(item));
  writeFileAtomically(file, json::write(root));
}

// An item this version cannot read (another version's note of a send, a
// kind of file it does not know) is kept aside by itself in the refused
// file, the user told where; the others load and stay in the file.
TEST_F(StoreTest, AnItemOfAnotherFormIsKeptAsideByItself) {
  const std::string anotherVersionsSend =
      R"({"id":"b","sourceKind":"csv","sourceName":"b.csv","capturedAt":"t","contentHash":"","fields":[],)"
      R"("note":"","sending":{"attempt":2}})";
  const std::string unknownKind =
      R"({"id":"c","sourceKind":"xlsx","sourceName":"c.xlsx","capturedAt":"t","contentHash":"","fields":[],)"
      R"("note":""})";
  for (const std::string& other : {anotherVersionsSend, unknownKind}) {
    std::filesystem::remove_all(file().parent_path());
    {
      EvidenceReviewStore earlier(queue, file(), clock);
      earlier.put(waiting("a.csv"));
      earlier.put(waiting("d.csv"));
      earlier.flush();
    }
    insertItem(file(), 1, other);

    EvidenceReviewStore store(queue, file(), clock);
    const auto loaded = store.load();
    EXPECT_FALSE(loaded.failed) << other;
    EXPECT_EQ(names(loaded.items), (std::vector<std::string>{"a.csv", "d.csv"})) << other;
    EXPECT_EQ(namesInFile(file()), (std::vector<std::string>{"a.csv", "d.csv"})) << other;
    const auto refused = refusedFileName(file());
    EXPECT_EQ(json::parse(readFile(refused)), json::parse("[" + other + "]")) << other;
    EXPECT_EQ(store.movedAside().get(),
              "1 entry of the evidence waiting for review couldn\xE2\x80\x99t be read; it "
              "was kept in " +
                  refused.string() + ".");
    EXPECT_TRUE(asideFiles().empty()) << other;
  }
}

// Two running copies of the app on one data folder: each change is made to
// the file as it stands, so neither loses the other's items; an item is
// shown by the copy that owns it alone, and the next copy to start takes
// over the items of one that quit. A file of the older form, without
// owners, is taken whole.
TEST_F(StoreTest, TwoCopiesKeepEachOthersItemsAndNeverShowOneTwice) {
  auto a = std::make_unique<EvidenceReviewStore>(queue, file(), clock);
  auto b = std::make_unique<EvidenceReviewStore>(queue, file(), clock);
  EXPECT_TRUE(a->load().items.empty());
  EXPECT_TRUE(b->load().items.empty());
  const auto de = waiting("de.csv");
  const auto fr = waiting("fr.csv");
  a->put(de);
  a->flush();
  b->put(fr);
  b->flush();
  auto edited = de;
  edited.item.fields[0].valueText = "2";
  a->put(edited);
  a->flush();
  EXPECT_EQ(namesInFile(file()), (std::vector<std::string>{"de.csv", "fr.csv"}));
  EXPECT_TRUE(EvidenceReviewStore(queue, file(), clock).load().items.empty()) << "both copies still show theirs";

  a.reset();
  EvidenceReviewStore c(queue, file(), clock);
  EXPECT_EQ(c.load().items, std::vector<WaitingEvidence>{edited}) << "A quit: its item is the next copy's";
  b->remove(fr.item.id);
  b->flush();
  EXPECT_EQ(namesInFile(file()), (std::vector<std::string>{"de.csv"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(EvidenceReviewStore::ownersFolder(file())),
                          std::filesystem::directory_iterator()),
            2)
      << "the lock file of the copy that quit is gone";

  // Written by an older version: no owners.
  const std::string older = json::write(json::Object{{"items", json::Array{encode(waiting("old.csv"))}}});
  std::ofstream(file(), std::ios::trunc) << older;
  EXPECT_EQ(names(EvidenceReviewStore(queue, file(), clock).load().items), std::vector<std::string>{"old.csv"});
}

// A copy that ends without its quit steps (killed, crashed) lets its items
// go with its process; while it runs, no other copy shows them.
TEST_F(StoreTest, TheItemsOfACopyThatDiedAreTakenOver) {
  std::filesystem::create_directories(file().parent_path());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ManualMainQueue childQueue;
    EvidenceReviewStore store(childQueue, file());
    store.load();
    store.put(waiting("child.csv"));
    store.flush();
    const char said = store.writeFailure().get() ? 'n' : 'y';
    (void)!::write(ready[1], &said, 1);
    for (;;) ::pause();
  }
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  EXPECT_EQ(said, 'y');
  EXPECT_TRUE(EvidenceReviewStore(queue, file(), clock).load().items.empty()) << "the running copy shows it";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(names(EvidenceReviewStore(queue, file(), clock).load().items), std::vector<std::string>{"child.csv"});
}

// Another copy holding the file's lock for longer than the wait: the change
// stays, is said in the app's words, and is written once the lock is free.
TEST_F(StoreTest, ALockHeldTooLongKeepsTheChangeForLater) {
  EvidenceReviewStore store(queue, file(), clock, 0.05);
  store.load();
  {
    // Its own open of the lock file: another copy, as far as flock goes.
    const KeptFileLock other(file());
    store.put(waiting("late.csv"));
    store.flush();
    const auto failure = store.writeFailure().get();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("another running copy of Brivanta is using it"), std::string::npos) << *failure;
    // What quitting now would lose is named.
    EXPECT_EQ(kept_texts::lostAtQuit(EvidenceReviewStore::words(), store.unsaved()),
              "1 item waiting for review couldn\xE2\x80\x99t be saved to disk and is lost when Brivanta quits: "
              "\xE2\x80\x9Clate.csv\xE2\x80\x9D.");
  }
  // Tried again on its own, as the main queue runs the retry.
  queue.advance(KeptList::kFirstRetrySeconds);
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(file()) && namesInFile(file()).size() == 1; }));
  store.flush();
  EXPECT_FALSE(store.writeFailure().get());
  EXPECT_TRUE(store.unsaved().empty());
  EXPECT_EQ(namesInFile(file()), std::vector<std::string>{"late.csv"});
}

// Anything but a folder at the owners' folder's place is moved aside once,
// the user told where, and the list goes on; the lock files of copies that
// ended go at the next load, this copy's at its quit.
TEST_F(StoreTest, TheOwnersFolderIsRepairedAndEndedOwnersCleaned) {
  const auto owners = EvidenceReviewStore::ownersFolder(file());
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(owners) << "not a folder";
  {
    EvidenceReviewStore store(queue, file(), clock);
    store.load();
    store.put(waiting("kept.csv"));
    store.flush();
    EXPECT_FALSE(store.writeFailure().get());
    const auto told = store.movedAside().get();
    ASSERT_TRUE(told);
    EXPECT_NE(told->find("couldn\xE2\x80\x99t be used; it was kept in "), std::string::npos) << *told;
    EXPECT_EQ(asideFiles().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(owners));
    // A copy that ended without its quit steps left its lock file.
    std::ofstream(owners / (std::string(32, 'e') + ".lock")) << "";
  }
  const auto lockFiles = [&] {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(owners)) out.push_back(entry.path().stem());
    return out;
  };
  EXPECT_EQ(lockFiles(), std::vector<std::string>{std::string(32, 'e')}) << "this copy's lock file went at its quit";
  EvidenceReviewStore next(queue, file(), clock);
  EXPECT_EQ(names(next.load().items), std::vector<std::string>{"kept.csv"});
  EXPECT_EQ(lockFiles(), std::vector<std::string>{next.ownerId()}) << "only the running copy's lock file stays";
}

class RestartTest : public StoreTest {
 protected:
  struct App {
    // `server`: the same server as a copy before this one had, receipts and all.
    explicit App(RestartTest& t, bool waitForTheKeptList = true, KeptListFormat::Save save = {},
                 std::shared_ptr<test::FakeEvidenceRunner> server = nullptr)
        : store(std::make_shared<EvidenceReviewStore>(t.queue, t.file(), t.clock, KeptFileLock::kWaitSeconds,
                                                      SerialQueue::Start::now, std::move(save))),
          runner(server ? std::move(server) : std::make_shared<test::FakeEvidenceRunner>()),
          center(LocalEvidenceCenter::create(t.queue, t.defaults, nullptr, metric_number::DecimalMark::comma)) {
      runner->targets = {kTarget};
      center->setRunner(runner);
      center->setWaitingRunsAvailable(true);
      center->setWindowFactory(
          [&t](LocalEvidenceCenter&) { return std::make_unique<test::FakeReviewWindow>(t.windows); });
      center->restore(store);
      if (waitForTheKeptList) {
        EXPECT_TRUE(eventually(t.queue, [&] { return center->restored(); }));
      }
    }
    // The quit steps: the last change is in the file.
    ~App() { store->flush(); }
    std::shared_ptr<EvidenceReviewStore> store;
    std::shared_ptr<test::FakeEvidenceRunner> runner;
    std::shared_ptr<LocalEvidenceCenter> center;
  };
  // A file read and waiting for review, as the intake hands it over.
  static void handIn(LocalEvidenceCenter& center, const LocalEvidenceItem& item, std::string note = {}) {
    center.outcomeRead(center.handIn(FileOutcome::Source::file, item.sourceName, FileOutcome::State::reading), item,
                       std::move(note));
  }

  // A file and a copy of it under another name: the same content.
  static std::pair<LocalEvidenceItem, LocalEvidenceItem> fileAndCopy(const std::string& name,
                                                                     std::vector<EvidenceField> rows) {
    auto file = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, name, std::move(rows));
    file.contentHash = std::string(64, 'c');
    auto copy = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "Kopie von " + name, file.fields);
    copy.contentHash = file.contentHash;
    return {file, copy};
  }
  // A disk that is full while the test says so.
  KeptListFormat::Save disk() {
    return [this](const std::filesystem::path& path, std::string_view bytes) {
      if (full) throw FileError("disk full", path, std::make_error_code(std::errc::no_space_on_device));
      writeFileAtomically(path, bytes, 0600);
    };
  }
  // Confirms the presented item for kTarget and waits for its end.
  void confirm(App& app) {
    app.center->confirm(test::shownId(*app.center), app.center->presented().get()->fields, kTarget);
    EXPECT_TRUE(eventually(queue, [&] { return !app.center->submitting().get(); }));
  }

  Defaults defaults{dir.path() / "defaults.json"};
  test::WindowLog windows;
  std::atomic<bool> full{false};
};

// A quit with a file waiting, edited in the review, and another not yet
// shown: both come back at the next start, edits and notes included, in the
// review window, and the tray names them.
TEST_F(RestartTest, FilesWaitingForReviewComeBackWithTheirEdits) {
  std::vector<EvidenceField> edited;
  {
    App app(*this);
    handIn(*app.center, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "umsatz.csv",
                                                {row("Umsatz", "1.234", "usd"), row("Besucher", "80", "")}));
    handIn(*app.center, LocalEvidenceItem::make(LocalEvidenceSourceKind::pdf, "b.pdf", {row("Rate", "4", "%")}),
           "Only the first 500 of 812 rows of b.pdf are up for review.");
    edited = app.center->presented().get()->fields;
    edited[1].unit = "count";
    app.center->keepEdits(app.center->presented().get()->id, edited);
  }
  App app(*this, false);
  // Something handed in while the kept list is read is shown first; the
  // kept items come next.
  handIn(*app.center, LocalEvidenceItem::make(LocalEvidenceSourceKind::text, "c.txt", {row("Signups", "3", "")}));
  ASSERT_TRUE(eventually(queue, [&] { return app.center->queue().get().size() == 3; }));
  EXPECT_EQ(test::queuedNames(*app.center), (std::vector<std::string>{"c.txt", "umsatz.csv", "b.pdf"}));
  EXPECT_GT(windows.shown, 0) << "they come back in the review window";
  const auto entries = app.center->outcomes().entries().get();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].state, FileOutcome::State::inReview);
  EXPECT_EQ(outcomeStateText(entries[2]),
            "Waiting for review. Only the first 500 of 812 rows of b.pdf are up for review.");
  EXPECT_EQ(app.center->outcomes().summary().get(), "3 files wait for review.");
  app.center->discard(test::shownId(*app.center));
  ASSERT_TRUE(app.center->presented().get());
  EXPECT_EQ(app.center->presented().get()->fields, edited);
}

// What comes back at a start shows without taking the focus from what the
// user opened meanwhile, also when its window can only be made later; a
// file the user hands in, or the review they ask for, comes forward.
TEST_F(RestartTest, WhatComesBackByItselfShowsWithoutTheFocus) {
  {
    App app(*this);
    handIn(*app.center, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {row("Visitors", "3", "")}));
  }
  const struct {
    const char* when;
    bool handInBeforeTheWindow;
    int shown;
    int shownQuietly;
  } cases[] = {
      {"only what came back", false, 0, 1},
      {"a file handed in as well", true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    test::WindowLog log;
    auto store = std::make_shared<EvidenceReviewStore>(queue, file(), clock);
    auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::comma);
    center->restore(store);
    ASSERT_TRUE(eventually(queue, [&] { return center->restored(); }));
    ASSERT_TRUE(center->presented().get());
    if (c.handInBeforeTheWindow) {
      handIn(*center, LocalEvidenceItem::make(LocalEvidenceSourceKind::text, "b.txt", {row("Signups", "3", "")}));
    }
    // As the app does once its main window is on screen.
    center->setWindowFactory([&log](LocalEvidenceCenter&) { return std::make_unique<test::FakeReviewWindow>(log); });
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(log.shown, c.shown);
    EXPECT_EQ(log.shownQuietly, c.shownQuietly);
    center->showWindow();
    EXPECT_EQ(log.shown, c.shown + 1) << "asked for, it comes forward";
    store->flush();
  }
  // With the window at hand from the start, the same.
  windows = {};
  App app(*this);
  ASSERT_TRUE(app.center->presented().get());
  EXPECT_EQ(windows.shown, 0);
  EXPECT_EQ(windows.shownQuietly, 1);
}

// Rows that stay behind after a save wait on for review as an item of their
// own, across a restart too, and the list says what was saved.
TEST_F(RestartTest, RowsThatStayedBehindComeBack) {
  {
    App app(*this);
    handIn(*app.center, LocalEvidenceItem::make(
                            LocalEvidenceSourceKind::csv, "a.csv",
                            {row("Visitors", "1200", "count"), row("People", "4", "people"), row("Empty", "", "")}));
    const auto rows = app.center->presented().get()->fields;
    app.center->confirm(test::shownId(*app.center), rows, kTarget);
    app.center->confirm(test::shownId(*app.center), rows, kTarget);
    ASSERT_TRUE(
        eventually(queue, [&] { return app.runner->submissions.size() == 1 && !app.center->submitting().get(); }));
    ASSERT_TRUE(app.center->presented().get());
    EXPECT_EQ(app.center->presented().get()->fields,
              (std::vector<EvidenceField>{row("People", "4", "people"), row("Empty", "", "")}));
  }
  App app(*this);
  ASSERT_TRUE(eventually(queue, [&] { return app.center->presented().get().has_value(); }));
  EXPECT_EQ(app.center->presented().get()->sourceName, "a.csv");
  EXPECT_EQ(app.center->presented().get()->fields,
            (std::vector<EvidenceField>{row("People", "4", "people"), row("Empty", "", "")}));
  EXPECT_EQ(app.center->outcomes().summary().get(),
            "Metrics saved to Week 9 review. \xE2\x80\x9CPeople\xE2\x80\x9D and \xE2\x80\x9C"
            "Empty\xE2\x80\x9D stayed behind.");
  app.center->discard(test::shownId(*app.center));
  EXPECT_TRUE(app.center->queue().get().empty());
}

// The same file handed to two running copies waits once: the copy it came
// to second says it waits in the other, and the file keeps one item.
TEST_F(RestartTest, TheSameFileInTwoCopiesWaitsOnce) {
  App a(*this);
  App b(*this);
  const auto [first, again] = fileAndCopy("umsatz.csv", {row("Umsatz", "4,7", "usd")});
  handIn(*a.center, first);
  a.store->flush();
  handIn(*b.center, again);
  b.store->flush();
  ASSERT_TRUE(eventually(queue, [&] { return b.center->queue().get().empty(); }));
  EXPECT_EQ(test::queuedNames(*a.center), std::vector<std::string>{"umsatz.csv"});
  const auto entries = b.center->outcomes().entries().get();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(outcomeStateText(entries[0]), "Already waiting for review in another running copy of Brivanta");
  EXPECT_FALSE(b.center->presented().get());
  EXPECT_EQ(namesInFile(file()), std::vector<std::string>{"umsatz.csv"});
}

// The send is on disk before it leaves, with the key of the commit that
// carries it. The disk refusing the removal after it: quitting names the
// item as coming back, and at the next start the server's receipt settles
// it as sent; nothing goes twice.
TEST_F(RestartTest, ASentItemTheDiskKeptIsSettledByItsReceipt) {
  auto server = std::make_shared<test::FakeEvidenceRunner>();
  {
    App app(*this, true, disk(), server);
    handIn(*app.center,
           LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {row("Visitors", "1200", "count")}));
    app.store->flush();
    ASSERT_TRUE(app.center->presented().get());
    EXPECT_EQ(app.center->sentLine(*app.center->presented().get()), review_texts::kNothingLeft);
    // The disk fills while the server takes it.
    app.runner->duringSubmit = [this] { full = true; };
    confirm(app);
    ASSERT_EQ(app.runner->submissions.size(), 1u);
    EXPECT_TRUE(app.center->queue().get().empty()) << "sent: the review lets it go";
    app.store->flush();
    EXPECT_EQ(app.store->unsaved(), (KeptUnsaved{{}, {"a.csv"}}));
    EXPECT_EQ(kept_texts::lostAtQuit(EvidenceReviewStore::words(), app.store->unsaved()),
              "1 item waiting for review couldn\xE2\x80\x99t be removed from disk and will be back when Brivanta "
              "starts again: \xE2\x80\x9C"
              "a.csv\xE2\x80\x9D.");
    app.runner->duringSubmit = nullptr;
  }
  full = false;
  App app(*this, true, {}, server);
  ASSERT_TRUE(eventually(queue, [&] { return app.center->queue().get().empty(); })) << "the receipt says it arrived";
  EXPECT_EQ(app.center->status().get(), "Metrics saved to Week 9 review.");
  EXPECT_EQ(server->submissions.size(), 1u);
  app.store->flush();
  EXPECT_TRUE(namesInFile(file()).empty());
}

// A send noted by a version that kept no receipt key comes back saying when
// it was sent and to which weekly review; a send that fails now leaves that
// note standing, and a confirmation, once told, sends it again.
TEST_F(RestartTest, ASendNotedWithoutAReceiptKeyComesBackSayingItWasSent) {
  {
    EvidenceReviewStore earlier(queue, file(), clock);
    earlier.load();
    earlier.put({LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {row("Visitors", "1200", "count")}), "",
                 EvidenceSending{"ir_1", "Week 9 review", ISO8601Timestamp::string(clock.now())}});
    earlier.flush();
  }
  const std::string said = "This was sent to Week 9 review on " + localTimeText(ISO8601Timestamp::string(clock.now())) +
                           ", or was being sent when Brivanta stopped. Confirm to send it again, or discard it.";
  {
    App app(*this);
    ASSERT_TRUE(app.center->presented().get());
    EXPECT_EQ(app.center->reviewNotice().get(), said);
    app.runner->failuresLeft = 1;
    app.runner->failure = std::make_exception_ptr(std::runtime_error("offline"));
    app.center->keepEdits(app.center->presented().get()->id, {row("Visitors", "1300", "count")});
    clock.advance(3600);
    confirm(app);
    EXPECT_EQ(app.runner->submissions.size(), 1u);
    EXPECT_TRUE(app.runner->lookups.empty()) << "it failed before anything left";
  }
  App app(*this);
  ASSERT_TRUE(app.center->presented().get());
  EXPECT_EQ(app.center->presented().get()->fields, std::vector<EvidenceField>{row("Visitors", "1300", "count")});
  EXPECT_EQ(app.center->reviewNotice().get(), said);
  // Nothing under it says that nothing has left.
  EXPECT_EQ(app.center->sentLine(*app.center->presented().get()), std::nullopt);
  const auto entries = app.center->outcomes().entries().get();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(outcomeStateText(entries[0]), "Waiting for review. " + said);
  confirm(app);
  EXPECT_EQ(app.runner->submissions.size(), 1u) << "told first, the confirmation sends it";
  app.store->flush();
  EXPECT_TRUE(namesInFile(file()).empty());
}

// A commit that may have reached the server, whose receipt can't be asked
// for: the item keeps its note, the review says it may have been sent, to
// which weekly review and when, and it isn't sent again; so after a quit
// too. Once the server answers, its receipt settles it: sent (removed and
// said), or not there (offered again, saying so).
TEST_F(RestartTest, ASendThatMayHaveLandedWaitsForTheServerToSay) {
  for (const bool landed : {true, false}) {
    SCOPED_TRACE(landed ? "it arrived" : "it didn't arrive");
    std::filesystem::remove_all(file().parent_path());
    auto server = std::make_shared<test::FakeEvidenceRunner>();
    server->failsAfterCommitLeft = true;
    server->failuresLeft = 1;
    server->lookupsFail = true;
    const std::string mayHave = "This may have been sent to Week 9 review on " +
                                localTimeText(ISO8601Timestamp::string(clock.now())) +
                                ": the connection failed before the workspace said whether it arrived. Brivanta asks "
                                "it again whenever it answers, and offers this again only if it didn\xE2\x80\x99t "
                                "arrive.";
    {
      App app(*this, true, {}, server);
      handIn(*app.center,
             LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {row("Visitors", "1200", "count")}));
      confirm(app);
      ASSERT_TRUE(app.center->presented().get());
      EXPECT_EQ(app.center->reviewNotice().get(), mayHave);
      confirm(app);
      EXPECT_EQ(server->submissions.size(), 1u) << "not sent again while the server hasn't said";
      EXPECT_EQ(app.center->reviewNotice().get(), mayHave);
    }
    // The quit kept it as it stood.
    App app(*this, true, {}, server);
    ASSERT_TRUE(app.center->presented().get());
    EXPECT_EQ(app.center->reviewNotice().get(), mayHave);
    confirm(app);
    EXPECT_EQ(server->submissions.size(), 1u);

    {
      std::lock_guard lock(server->mutex);
      server->lookupsFail = false;
      server->receiptsLost = !landed;
    }
    app.center->serverIsBack();
    ASSERT_TRUE(eventually(queue, [&] { return app.center->reviewNotice().get() != mayHave; }));
    if (landed) {
      EXPECT_TRUE(app.center->queue().get().empty());
      EXPECT_EQ(app.center->status().get(), "Metrics saved to Week 9 review.");
    } else {
      ASSERT_TRUE(app.center->presented().get());
      const std::string offered =
          "This didn\xE2\x80\x99t reach Week 9 review: the workspace has no record of the "
          "send on " +
          localTimeText(ISO8601Timestamp::string(clock.now())) + ". Confirm to send it again, or discard it.";
      EXPECT_EQ(app.center->reviewNotice().get(), offered);
      confirm(app);
      EXPECT_EQ(server->submissions.size(), 2u) << "offered again, it goes again";
      EXPECT_TRUE(app.center->queue().get().empty());
    }
    app.store->flush();
    EXPECT_TRUE(namesInFile(file()).empty());
  }
}

// What the kept list could not read is said in the review itself, whether
// or not a tray shows the center's line, and stays while files come in.
TEST_F(RestartTest, TheReviewSaysWhatWasKeptAside) {
  {
    App app(*this);
    handIn(*app.center, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {row("Visitors", "3", "")}));
  }
  insertItem(file(), 0,
             R"({"id":"x","sourceKind":"xlsx","sourceName":"x.xlsx","capturedAt":"t","contentHash":"",)"
             R"("fields":[],"note":""})");
  App app(*this);
  ASSERT_TRUE(eventually(queue, [&] { return app.center->keptNotice().get().has_value(); }));
  const std::string said = "1 entry of the evidence waiting for review couldn\xE2\x80\x99t be read; it was kept in " +
                           refusedFileName(file()).string() + ".";
  EXPECT_EQ(app.center->keptNotice().get(), said);
  EXPECT_EQ(test::queuedNames(*app.center), std::vector<std::string>{"a.csv"});
  handIn(*app.center, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "b.csv", {row("Visitors", "4", "")}));
  queue.drain();
  EXPECT_EQ(app.center->keptNotice().get(), said);
}

// A send the disk cannot note first does not leave: the review says why and
// what to do, the item stays, and once the disk takes it the send goes.
TEST_F(RestartTest, ASendTheDiskCannotNoteWaits) {
  App app(*this, true, disk());
  handIn(*app.center, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "b.csv", {row("Visitors", "3", "count")}));
  app.store->flush();
  full = true;
  confirm(app);
  EXPECT_TRUE(app.runner->submissions.empty()) << "nothing left this computer";
  ASSERT_TRUE(app.center->presented().get());
  EXPECT_EQ(app.center->reviewNotice().get(),
            "Nothing was sent: a send is noted on disk before it leaves, so that it can never go twice, and the disk "
            "is full (" +
                file().parent_path().string() +
                "). Free some space there, or make the folder writable, then confirm again.");
  EXPECT_TRUE(app.store->unsaved().empty()) << "nothing of the list waits";
  full = false;
  confirm(app);
  EXPECT_EQ(app.runner->submissions.size(), 1u);
  app.store->flush();
  EXPECT_TRUE(namesInFile(file()).empty());
}

// A start on a full disk: what waited from before appears once the disk
// takes writes again, and the line that said so meanwhile goes; so does the
// line of a write the disk refused, once a retry saved it.
TEST_F(RestartTest, WhatWaitedAppearsOnceTheDiskTakesWritesAgain) {
  {
    App app(*this);
    handIn(*app.center, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "c.csv", {row("Visitors", "3", "")}));
  }
  full = true;
  App app(*this, false, disk());
  ASSERT_TRUE(eventually(queue, [&] { return app.center->status().get().has_value(); }));
  EXPECT_EQ(app.center->status().get(), evidence_store_texts::notTakenUp("the disk is full"));
  EXPECT_FALSE(app.center->restored());
  // The review itself says files wait, never that nothing does.
  EXPECT_EQ(app.center->waitingNotShown().get(),
            "1 file waits for review, but can\xE2\x80\x99t be shown yet: the disk is full. It shows here once the "
            "disk takes writes again; Brivanta tries again shortly.");
  full = false;
  queue.advance(KeptList::kFirstRetrySeconds);
  ASSERT_TRUE(eventually(queue, [&] { return app.center->restored(); }));
  EXPECT_EQ(test::queuedNames(*app.center), std::vector<std::string>{"c.csv"});
  EXPECT_FALSE(app.center->status().get()) << "the line went with what it named";
  EXPECT_FALSE(app.center->waitingNotShown().get());

  full = true;
  app.center->keepEdits(app.center->presented().get()->id, {row("Visitors", "4", "count")});
  app.store->flush();
  ASSERT_TRUE(eventually(queue, [&] { return app.center->status().get().has_value(); }));
  EXPECT_NE(app.center->status().get()->find("couldn\xE2\x80\x99t be saved to disk: the disk is full"),
            std::string::npos);
  full = false;
  queue.advance(KeptList::kLastRetrySeconds);
  app.store->flush();
  EXPECT_TRUE(eventually(queue, [&] { return !app.center->status().get(); }));
}

// A file handed in again while its content waits is turned away, not lost:
// quitting with the disk refusing names only what the review shows unsaved.
TEST_F(RestartTest, ADuplicateTurnedAwayIsNotNamedAtQuit) {
  App app(*this, true, disk());
  const auto [first, again] = fileAndCopy("d.csv", {row("Umsatz", "4", "usd")});
  handIn(*app.center, first);
  app.store->flush();
  full = true;
  handIn(*app.center, again);
  handIn(*app.center, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "e.csv", {row("Umsatz", "5", "usd")}));
  app.store->flush();
  EXPECT_EQ(app.store->unsaved(), (KeptUnsaved{{"e.csv"}, {}}));
  full = false;
}

// What the review says of items the kept file holds but can't take up yet
// counts files and screen captures apart.
TEST(WaitingNotShown, CountsFilesAndCapturesApart) {
  const std::string rest = " for review, but can\xE2\x80\x99t be shown yet: the disk is full. ";
  const struct {
    std::size_t files, captures;
    std::string said;
  } cases[] = {
      {2, 0, "2 files wait" + rest + "They show"},
      {0, 1, "1 screen capture waits" + rest + "It shows"},
      {1, 3, "1 file and 3 screen captures wait" + rest + "They show"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evidence_store_texts::waitingNotShown(c.files, c.captures, "the disk is full"),
              c.said + " here once the disk takes writes again; Brivanta tries again shortly.");
  }
}

// An edit the disk refuses leaves the item itself in the file: quitting
// names the edits as lost, not the file, and the next start shows the item
// as it was last saved.
TEST_F(RestartTest, AnEditTheDiskRefusedIsNamedAsTheEdit) {
  {
    App app(*this, true, disk());
    handIn(*app.center, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "beta.csv", {row("Umsatz", "4", "usd")}));
    app.store->flush();
    full = true;
    app.center->keepEdits(app.center->presented().get()->id, {row("Umsatz", "5", "usd")});
    handIn(*app.center, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "new.csv", {row("Umsatz", "6", "usd")}));
    app.store->flush();
    EXPECT_EQ(app.store->unsaved(), (KeptUnsaved{{"new.csv"}, {}, {"beta.csv"}}));
    EXPECT_EQ(kept_texts::lostAtQuit(EvidenceReviewStore::words(), app.store->unsaved()),
              "1 item waiting for review couldn\xE2\x80\x99t be saved to disk and is lost when Brivanta quits: "
              "\xE2\x80\x9Cnew.csv\xE2\x80\x9D. The edits of \xE2\x80\x9C"
              "beta.csv\xE2\x80\x9D couldn\xE2\x80\x99t be saved to disk and are lost when Brivanta quits; it "
              "comes back without them when Brivanta starts again.");
  }
  full = false;
  App app(*this);
  EXPECT_EQ(test::queuedNames(*app.center), std::vector<std::string>{"beta.csv"});
  EXPECT_EQ(app.center->presented().get()->fields, (std::vector<EvidenceField>{row("Umsatz", "4", "usd")}));
}

// Files handed in before the kept list is read (before the first frame)
// are in the file at quit, even when the list was never read.
TEST_F(RestartTest, WhatIsHandedInBeforeTheRestoreIsKept) {
  {
    auto store = std::make_shared<EvidenceReviewStore>(queue, file(), clock, KeptFileLock::kWaitSeconds,
                                                       SerialQueue::Start::later);
    auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::comma);
    center->keepIn(store);
    handIn(*center, LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "early.csv", {row("Signups", "3", "")}));
    EXPECT_FALSE(std::filesystem::exists(file())) << "nothing is written before the start";
    store->close();
    EXPECT_TRUE(store->unsaved().empty());
  }
  App app(*this);
  EXPECT_EQ(test::queuedNames(*app.center), std::vector<std::string>{"early.csv"});
}

}  // namespace store_test
}  // namespace bv
