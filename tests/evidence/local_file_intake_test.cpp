#include "evidence/local_file_intake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "core/files/read_file.h"
#include "drawn_fixtures.h"
#include "evidence/local_evidence_parser.h"
#include "evidence/local_file_error.h"
#include "evidence/reader_failure.h"
#include "evidence_fakes.h"
#include "support/temp_dir.h"
#include "test_reader.h"

namespace bv {
namespace {

using test::eventually;
constexpr auto kReaderWait = std::chrono::seconds(300);
const std::string kUnsupported = " \xE2\x80\x94 supported: PDF, CSV, text, and images.";
// What a spreadsheet program's workbook is told besides.
const std::string kSaveAsCSV = " Save it as CSV UTF-8 in your spreadsheet program and hand it in again.";

long peakResidentKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class IntakeTest : public testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    test::writeBytes(dir.path() / name, bytes);
    return dir.path() / name;
  }
  std::filesystem::path sparse(const std::string& name, std::uintmax_t size) {
    std::ofstream(dir.path() / name) << "";
    std::filesystem::resize_file(dir.path() / name, size);
    return dir.path() / name;
  }
  std::vector<std::string> queued() { return test::queuedNames(*center); }
  bool reading() { return intake->pending() > 0; }
  // The file's entry in the review window's list.
  FileOutcome outcomeOf(const std::filesystem::path& file) {
    const auto entries = center->outcomes().entries().get();
    const auto found = std::find_if(entries.rbegin(), entries.rend(),
                                    [&](const FileOutcome& o) { return o.name == displayFileName(file); });
    if (found == entries.rend()) {
      ADD_FAILURE() << file << " is not listed";
      return {};
    }
    return *found;
  }
  // What the list says of a file that ended: why it failed, or the note of
  // its item in review (none without one).
  std::optional<std::string> said(const std::filesystem::path& file) {
    const FileOutcome outcome = outcomeOf(file);
    EXPECT_TRUE(outcome.state == FileOutcome::State::failed || outcome.state == FileOutcome::State::inReview)
        << file << ": " << outcomeStateText(outcome);
    if (outcome.text.empty()) return std::nullopt;
    return outcome.text;
  }

  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  std::shared_ptr<LocalEvidenceCenter> center = LocalEvidenceCenter::create(queue, defaults, nullptr);
  ReaderLimits limits{.wallClock = std::chrono::seconds(120)};
  std::shared_ptr<LocalFileIntake> intake =
      LocalFileIntake::create(queue, center, [this](const auto& file, std::stop_token stop) {
        return readEvidenceFile(test::testReader(limits), file, stop);
      });
};

TEST_F(IntakeTest, EachFileIsListedWithItsOutcome) {
  struct Case {
    std::filesystem::path file;
    // Why it failed; none when its item waits for review.
    std::optional<std::string> failure;
  };
  const std::string kNotText = readerFailureText(ReaderFailure::notText);
  const std::vector<Case> cases = {
      {write("m.csv", "Visitors,1200,count\n"), std::nullopt},
      {write("notes", "Visitors 5"), "Can't review notes" + kUnsupported},
      {write("data.xlsx", "x"), "Can't review data.xlsx" + kUnsupported + kSaveAsCSV},
      {write("Bericht.ODS", "x"), "Can't review Bericht.ODS" + kUnsupported + kSaveAsCSV},
      {write("flat.fods", "<?xml version=\"1.0\"?>"), "Can't review flat.fods" + kUnsupported + kSaveAsCSV},
      {write("slides.key", "x"), "Can't review slides.key" + kUnsupported},
      // Byte 0x81 is neither UTF-8 nor Windows-1252.
      {write("legacy.txt", "Caf\x81 5"), "Couldn't read legacy.txt: " + kNotText},
      {write("a\nb\x1b.txt", "Caf\x81 5"),
       "Couldn't read a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD.txt: " +
           kNotText},
      {write("empty.txt", ""),
       "No metrics found in \xE2\x80\x9C"
       "empty.txt\xE2\x80\x9D."},
      {write("title.csv", "Weekly report\nMetric,Value\n"),
       "No metrics found in \xE2\x80\x9C"
       "title.csv\xE2\x80\x9D."},
  };
  for (const auto& c : cases) {
    intake->enqueue({c.file});
    EXPECT_EQ(intake->status().get(), "Reading " + displayFileName(c.file) + "\xE2\x80\xA6");
    EXPECT_EQ(outcomeOf(c.file).state, FileOutcome::State::reading);
    ASSERT_TRUE(eventually(
        queue, [&] { return !reading(); }, kReaderWait))
        << c.file;
    EXPECT_EQ(said(c.file), c.failure) << c.file;
    // The tray's line: the failure when it is the only one, as a sentence,
    // then the file that waits for review.
    if (c.failure) {
      EXPECT_EQ(intake->status().get(),
                *c.failure + (c.failure->ends_with(".") ? "" : ".") + " m.csv waits for review.");
      center->dismissFinishedOutcomes();
    }
  }
  EXPECT_EQ(queued(), std::vector<std::string>{"m.csv"});
  EXPECT_EQ(outcomeOf(dir.path() / "m.csv").state, FileOutcome::State::inReview);
  EXPECT_EQ(center->outcomes().entries().get().size(), 1u) << "the failures were dismissed";
}

// A FIFO dropped with a CSV: both are listed, each with its own outcome,
// and the tray's line tells the failure while the CSV waits for review.
TEST_F(IntakeTest, AFifoDroppedWithACsvSaysWhy) {
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.csv").c_str(), 0600), 0);
  const auto csv = write("m.csv", "Visitors,1200,count\n");
  intake->enqueue({dir.path() / "pipe.csv", csv});
  EXPECT_EQ(intake->status().get(), "Reading 2 files\xE2\x80\xA6");
  ASSERT_TRUE(eventually(
      queue, [&] { return !reading(); }, kReaderWait));
  EXPECT_EQ(said(dir.path() / "pipe.csv"), "Couldn't read pipe.csv: it is not a regular file");
  EXPECT_EQ(said(csv), std::nullopt);
  EXPECT_EQ(queued(), std::vector<std::string>{"m.csv"});
  EXPECT_EQ(intake->status().get(), "Couldn't read pipe.csv: it is not a regular file. m.csv waits for review.");
}

// Four files of which three fail: three reasons listed in hand-in order, one
// item in review, and the tray sums it up.
TEST(IntakeBatch, ThreeFailuresOfFourShowThreeReasons) {
  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
  test::WindowLog windows;
  center->setWindowFactory([&](LocalEvidenceCenter&) { return std::make_unique<test::FakeReviewWindow>(windows); });
  auto intake = LocalFileIntake::create(
      queue, center, [&](const std::filesystem::path& file, std::stop_token) -> std::optional<ReadEvidenceFile> {
        const std::string name = file.filename().string();
        if (name == "slow.pdf") throw LocalFileError::unreadable(name, "it took too long");
        if (name == "sheet.xlsx") return std::nullopt;
        if (name == "blank.txt")
          return ReadEvidenceFile{LocalEvidenceItem::make(LocalEvidenceSourceKind::text, name, {})};
        return ReadEvidenceFile{
            LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, name, {{"Visitors", "1200", "count", "t"}})};
      });
  intake->enqueue({dir.path() / "slow.pdf", dir.path() / "sheet.xlsx", dir.path() / "m.csv", dir.path() / "blank.txt"});
  EXPECT_EQ(windows.shown, 4) << "the window shows as the files are handed in";
  EXPECT_EQ(intake->status().get(), "Reading 4 files\xE2\x80\xA6");
  ASSERT_TRUE(eventually(queue, [&] { return intake->pending() == 0; }));

  using State = FileOutcome::State;
  std::vector<std::pair<State, std::string>> listed;
  for (const auto& o : center->outcomes().entries().get()) listed.emplace_back(o.state, outcomeStateText(o));
  const std::vector<std::pair<State, std::string>> expected = {
      {State::failed, "Couldn't read slow.pdf: it took too long"},
      {State::failed, "Can't review sheet.xlsx" + kUnsupported + kSaveAsCSV},
      {State::inReview, "Waiting for review"},
      {State::failed,
       "No metrics found in \xE2\x80\x9C"
       "blank.txt\xE2\x80\x9D."},
  };
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(test::queuedNames(*center), std::vector<std::string>{"m.csv"});
  EXPECT_EQ(intake->status().get(),
            "3 files couldn\xE2\x80\x99t be reviewed \xE2\x80\x94 the review window says why. m.csv waits for review.");

  // Dismissing one leaves two; the item in review stays whatever is dismissed.
  center->dismissOutcome(center->outcomes().entries().get().front().id);
  EXPECT_EQ(intake->status().get(),
            "2 files couldn\xE2\x80\x99t be reviewed \xE2\x80\x94 the review window says why. m.csv waits for review.");
  center->dismissFinishedOutcomes();
  ASSERT_EQ(center->outcomes().entries().get().size(), 1u);
  EXPECT_EQ(center->outcomes().entries().get().front().name, "m.csv");
  // Named as a failure is.
  EXPECT_EQ(intake->status().get(), "m.csv waits for review.");
  EXPECT_EQ(windows.closed, 0) << "the item still waits for review";
}

// The same content handed in again while it waits for review, under its own
// name or another, in one hand-in or the next, is queued once; the rest are
// listed as already waiting, and the hand-in's tally says so.
// Where the files were handed in decides how the review shows: forward for
// a drop on the panel; for `brivanta FILE` from another program without the
// keyboard, and a notice says what waits and what failed, unless the user
// looks at the review.
TEST(IntakeHandedIn, FilesHandedInElsewhereTakeNoKeyboardAndAreToldByNotice) {
  using Where = LocalEvidenceCenter::HandedIn;
  struct Case {
    const char* name;
    Where where;
    bool reviewActive;
    int forward;
    int forWorkElsewhere;
    std::vector<std::string> notices;
  };
  const std::string waits = evidence_texts::waitsForReview("m.csv");
  const std::string refused = "Can't review sheet.xlsx" + kUnsupported + kSaveAsCSV;
  const Case cases[] = {
      // The main window is shown: a failure of a drop needs no notice.
      {"dropped on the panel", Where::here, false, 4, 0, {}},
      {"elsewhere", Where::elsewhere, false, 0, 4, {refused, waits}},
      {"elsewhere, the user in the review", Where::elsewhere, true, 0, 4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    ManualMainQueue queue;
    Defaults defaults{dir.path() / "defaults.json"};
    auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
    test::WindowLog windows{.active = c.reviewActive};
    center->setWindowFactory([&](LocalEvidenceCenter&) { return std::make_unique<test::FakeReviewWindow>(windows); });
    auto notifier = std::make_shared<test::FakeNotifier>();
    notifier->windowShown = true;
    center->setNotifier(notifier);
    auto intake = LocalFileIntake::create(
        queue, center, [&](const std::filesystem::path& file, std::stop_token) -> std::optional<ReadEvidenceFile> {
          if (file.filename() == "sheet.xlsx") return std::nullopt;
          return ReadEvidenceFile{LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, file.filename().string(),
                                                          {{"Visitors", "1200", "count", "t"}})};
        });
    intake->enqueue({dir.path() / "sheet.xlsx", dir.path() / "m.csv"}, {}, c.where);
    ASSERT_TRUE(eventually(queue, [&] { return intake->pending() == 0; }));
    EXPECT_EQ(windows.shown, c.forward);
    EXPECT_EQ(windows.shownForWorkElsewhere, c.forWorkElsewhere);
    // The two are read at the same time: either may end first.
    EXPECT_THAT(notifier->sent, testing::UnorderedElementsAreArray(c.notices));
    EXPECT_EQ(test::queuedNames(*center), std::vector<std::string>{"m.csv"});
  }
}

TEST(IntakeBatch, TheSameContentIsQueuedOnce) {
  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
  int reads = 0;
  auto intake = LocalFileIntake::create(queue, center, [&](const std::filesystem::path& file, std::stop_token) {
    ++reads;
    auto item =
        LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, file.filename(), {{"Visitors", "1200", "count", "t"}});
    // As the reader gives it: what was read stands for its hash.
    item.contentHash = readFile(file);
    return std::optional(ReadEvidenceFile{std::move(item)});
  });
  test::writeBytes(dir.path() / "m.csv", "Visitors,1200,count\n");
  test::writeBytes(dir.path() / "copy of m.csv", "Visitors,1200,count\n");
  test::writeBytes(dir.path() / "other.csv", "Visitors,1300,count\n");
  std::vector<LocalFileIntake::Tally> tallies;
  const auto settled = [&](const LocalFileIntake::Tally& tally) { tallies.push_back(tally); };
  intake->enqueue({dir.path() / "m.csv", dir.path() / "copy of m.csv", dir.path() / "other.csv"}, settled);
  ASSERT_TRUE(eventually(queue, [&] { return tallies.size() == 1; }));
  intake->enqueue({dir.path() / "m.csv"}, settled);
  ASSERT_TRUE(eventually(queue, [&] { return tallies.size() == 2; }));
  EXPECT_EQ(tallies, (std::vector<LocalFileIntake::Tally>{{.queued = 2, .alreadyWaiting = 1}, {.alreadyWaiting = 1}}));
  // The two copies are read at the same time: whichever ends first is queued.
  auto names = test::queuedNames(*center);
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0] == "copy of m.csv" || names[0] == "m.csv") << names[0];
  EXPECT_EQ(names[1], "other.csv");
  std::vector<std::string> states;
  for (const auto& entry : center->outcomes().entries().get()) states.push_back(outcomeStateText(entry));
  std::sort(states.begin(), states.end());
  // Shown once: the entry of the file that waits says it came again.
  EXPECT_EQ(states,
            (std::vector<std::string>{"Already waiting for review \xE2\x80\x94 handed in again, it is reviewed once",
                                      "Waiting for review"}));
  EXPECT_EQ(intake->status().get(), "2 files wait for review.") << "nothing failed";

  // Once it no longer waits (saved, discarded), the same file may come again.
  ASSERT_NE(center->presented().get()->sourceName, "other.csv");
  center->discard(test::shownId(*center));
  intake->enqueue({dir.path() / "copy of m.csv"}, settled);
  ASSERT_TRUE(eventually(queue, [&] { return tallies.size() == 3; }));
  EXPECT_EQ(tallies.back(), LocalFileIntake::Tally{.queued = 1});
  EXPECT_EQ(test::queuedNames(*center), (std::vector<std::string>{"other.csv", "copy of m.csv"}));
  EXPECT_EQ(reads, 5) << "each hand-in is read once";
}

TEST_F(IntakeTest, FilesTogetherAllReachTheQueue) {
  test::writeTextPDF(dir.path() / "Report.PDF", {{"Visitors 1,200"}});
  intake->enqueue({dir.path() / "Report.PDF", write("b.tsv", "Rate\t4\tpercent\n"), write("c.txt", "Signups 3")});
  ASSERT_TRUE(eventually(
      queue, [&] { return queued().size() == 3; }, kReaderWait));
  EXPECT_EQ(intake->status().get(), "3 files wait for review.");
  auto names = queued();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Report.PDF", "b.tsv", "c.txt"}));
}

// Hostile files through the app's own intake: each ends in a clear error or
// a bounded result, and the app's own memory stays where it was (the
// decoding happens in the reader program).
TEST_F(IntakeTest, HostileFilesEndInAClearErrorOrABoundedResult) {
  const auto couldnt = [](const std::string& name, const std::string& reason) {
    return "Couldn't read " + name + ": " + reason;
  };
  const std::string link = "it is a symbolic link; open the file it points to instead";
  std::string pathological;
  while (pathological.size() + 1001 <= (8u << 20)) {
    for (int i = 0; i < 499; ++i) pathological += "1,";
    pathological += "1x\n";
  }
  std::string ones;
  for (int i = 0; i < (4 << 20); ++i) ones += "1\n";
  std::string overprinted = "BT /F1 12 Tf 72 700 Td ";
  for (int i = 0; i < 100000; ++i) overprinted += "(Revenue 5) Tj 0 0 Td ";
  overprinted += "ET";
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');

  struct Case {
    std::filesystem::path file;
    // Any of these ends the reading.
    std::vector<std::optional<std::string>> statuses;
    // Generous, for a loaded machine; shorter where either end will do.
    std::chrono::seconds wallClock{120};
  };
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.png").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder.txt");
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.tiff");
  std::filesystem::create_symlink(write("real.csv", "A,1\n"), dir.path() / "link.csv");
  test::writeBlankPNG(dir.path() / "tall.png", 1999, 20000);
  const std::vector<Case> cases = {
      {dir.path() / "fifo.png", {couldnt("fifo.png", "it is not a regular file")}},
      {dir.path() / "folder.txt", {couldnt("folder.txt", "it is not a regular file")}},
      {dir.path() / "zero.tiff", {couldnt("zero.tiff", link)}},
      {dir.path() / "link.csv", {couldnt("link.csv", link)}},
      {sparse("sparse.tiff", 2ull << 30),
       {couldnt("sparse.tiff", "it is larger than 64 MB, the most this kind of file may be")}},
      {sparse("huge.csv", 9ull << 20),
       {couldnt("huge.csv", "it is larger than 8 MB, the most this kind of file may be")}},
      {write("svg.png", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"></svg>)"),
       {couldnt("svg.png", "this image format is not supported on this computer")}},
      {write("text.jpg", "Revenue 5"), {couldnt("text.jpg", "this image format is not supported on this computer")}},
      {write("pdf.png", test::handWrittenPDF("BT /F1 12 Tf 72 700 Td (Revenue 5) Tj ET")),
       {couldnt("pdf.png", "this image format is not supported on this computer")}},
      {write("png.pdf", test::pngHeaderOnly(10, 10)),
       {couldnt("png.pdf", "it is not a PDF document that can be opened")}},
      {write("bomb.png", test::pngHeaderOnly(10000, 10000)),
       {couldnt("bomb.png", "the image is larger than 40 megapixels, the most this app reads")}},
      {dir.path() / "tall.png", {"No metrics found in \xE2\x80\x9Ctall.png\xE2\x80\x9D."}},
      {write("nested.pdf", test::handWrittenPDF(nested)),
       {"No metrics found in \xE2\x80\x9Cnested.pdf\xE2\x80\x9D.", couldnt("nested.pdf", "it is damaged"),
        couldnt("nested.pdf", "it is not a PDF document that can be opened")}},
      {write("overprinted.pdf", test::handWrittenPDF(overprinted)),
       {std::nullopt, couldnt("overprinted.pdf", "it took too long"),
        couldnt("overprinted.pdf", "it took too much memory")},
       std::chrono::seconds(10)},
      {write("pathological.txt", pathological),
       {"Only the first 500 of " + std::to_string(pathological.size() / 1001) +
        " rows of pathological.txt are up for review."}},
      {write("ones.txt", ones), {"Only the first 500 of 4194304 rows of ones.txt are up for review."}},
  };
  const long before = peakResidentKilobytes();
  for (const auto& c : cases) {
    const std::string name = c.file.filename().string();
    limits.wallClock = c.wallClock;
    intake->enqueue({c.file});
    ASSERT_TRUE(eventually(
        queue, [&] { return !reading(); }, kReaderWait))
        << name;
    const auto status = said(c.file);
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
        << name << ": " << status.value_or("(none)");
  }
  EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024) << "the app's own memory grew";
  for (const auto& item : center->queue().get()) EXPECT_LE(item.fields.size(), LocalEvidenceParser::kMaxRows);
}

}  // namespace
}  // namespace bv
