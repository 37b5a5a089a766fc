/*
 * Tests a file-backed outbox of quick captures. Each test builds the outbox over a temporary
 * folder, a manually pumped main queue and a fake clock, drives add, remove and clear, and calls
 * flushPendingWrites before checking the file or the entries. Together the tests cover trimming
 * and the length cap, keeping the newest hundred, dropping bad entries one by one, reading only a
 * regular file, moving unreadable files aside under a name taken from the clock, reporting a
 * failed write, and leaving a whole file when the writer is killed mid-write.
 */
#include "evidence/quick_capture_outbox.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "core/files/read_file.h"
#include "core/json/codec.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Kind = QuickCaptureKind;

const Date kNow = Date(std::chrono::seconds(1772356500));  // 2026-03-01T09:15:00Z

class OutboxTest : public testing::Test {
 protected:
  // The file lies one folder below the temp dir, so the tests can also check that folder's mode.
  std::filesystem::path file() const { return dir.path() / "Brivanta" / QuickCaptureOutbox::kFileName; }
  std::unique_ptr<QuickCaptureOutbox> open() {
    auto outbox = std::make_unique<QuickCaptureOutbox>(queue, file(), clock);
    // Flushing right after construction means no write left pending by the constructor can land
    // after the test's own checks.
    outbox->flushPendingWrites();
    return outbox;
  }
  void writeRaw(const std::string& text) {
    // A fresh temp dir has no outbox folder yet, so it is made before the file is written.
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << text;
  }
  // "qc_" and twelve hexadecimal digits ending in n's.
  static std::string hexId(int n) {
    const std::string digits = std::to_string(n);
    // The number is padded with 'a' to twelve digits, so hexId(1) is "qc_" with eleven a's and a
    // 1: fifteen characters, the id form the outbox accepts.
    return "qc_" + std::string(12 - digits.size(), 'a') + digits;
  }
  // A minimal valid entry with no workspaceSlug, as the outbox writes it when there is no
  // workspace.
  static std::string entryJSON(const std::string& id, const std::string& kind = "task") {
    return R"({"id":")" + id + R"(","kind":")" + kind + R"(","text":"t","createdAt":"2026-03-01T09:15:00Z"})";
  }

  test::TempDir dir;
  ManualMainQueue queue;
  // The clock stays at kNow, so createdAt stamps and the names of moved-aside files can be
  // predicted.
  FakeClock clock{kNow};
};

TEST_F(OutboxTest, AddTrimsCutsAndStamps) {
  auto outbox = open();
  // Text made only of whitespace trims to nothing, so add returns no entry.
  EXPECT_FALSE(outbox->add(Kind::task, " \n\t \r\n", std::nullopt));
  outbox->flushPendingWrites();
  EXPECT_FALSE(std::filesystem::exists(file())) << "a blank text touches no file";

  const auto entry = outbox->add(Kind::note, "  Call Ana \n", std::string("acme"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->text, "Call Ana");
  EXPECT_EQ(entry->createdAt, "2026-03-01T09:15:00Z");
  // Fifteen is "qc_" plus twelve digits, and the next line requires them to be lowercase
  // hexadecimal.
  ASSERT_EQ(entry->id.size(), 15u);
  EXPECT_EQ(entry->id.substr(0, 3), "qc_");
  EXPECT_EQ(entry->id.find_first_not_of("0123456789abcdef", 3), std::string::npos);

  // 4001 characters of which each is a family emoji of several code points.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  std::string longText;
  for (int i = 0; i < 4001; ++i) longText += family;
  // The cut keeps 4000 of the 4001 whole sequences, so no sequence is split and the size is
  // exactly 4000 sequences' bytes.
  EXPECT_EQ(outbox->add(Kind::task, longText, std::nullopt)->text.size(), 4000 * family.size());
  outbox->flushPendingWrites();
  EXPECT_EQ(outbox->entries().get().size(), 2u);
  // The first entry added sits at index 1, so entries are kept newest first.
  EXPECT_EQ(outbox->entries().get()[1], *entry);

  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The file is readable only by its owner, and the folder below is also closed to others.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(OutboxTest, KeepsTheNewestHundred) {
  auto outbox = open();
  // With 101 adds the oldest, n0, falls off; newest first puts n100 at the front and n1 at the
  // back.
  for (int i = 0; i < 101; ++i) outbox->add(Kind::task, "n" + std::to_string(i), std::nullopt);
  outbox->flushPendingWrites();
  const auto list = outbox->entries().get();
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().text, "n100");
  EXPECT_EQ(list.back().text, "n1");
  // Reopening reads back the same hundred, so the cap also holds on disk.
  auto reopened = open();
  EXPECT_EQ(reopened->entries().get(), list);
}

TEST_F(OutboxTest, LongFileLoadsItsFirstHundredAndIsRewrittenAtTheNextChange) {
  std::string text = "[";
  for (int i = 0; i < 150; ++i) text += (i ? "," : "") + entryJSON(hexId(i));
  writeRaw(text + "]");
  auto outbox = open();
  ASSERT_EQ(outbox->entries().get().size(), 100u);
  // Loading keeps the first hundred in memory but leaves the 150-entry file untouched.
  EXPECT_EQ(readFile(file()), text + "]") << "loading never writes";
  // Removing an id that is not present still triggers a write here, and that write holds only the
  // hundred loaded entries.
  outbox->remove("none");
  outbox->flushPendingWrites();
  EXPECT_EQ(json::parse(readFile(file())).asArray().size(), 100u);
}

TEST_F(OutboxTest, OneBadEntryDoesNotEmptyTheOutbox) {
  // The second entry's kind "idea" and the third's missing createdAt each drop only that entry.
  writeRaw("[" + entryJSON(hexId(1)) + "," + entryJSON(hexId(2), "idea") +
           R"(,{"id":"qc_c","kind":"task","text":"t"},)" + entryJSON(hexId(4)) + "]");
  auto outbox = open();
  const auto list = outbox->entries().get();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, hexId(1));
  EXPECT_EQ(list[1].id, hexId(4));
}

// Only entries of the form the outbox writes are kept; the rest are dropped
// and nothing else is lost.
TEST_F(OutboxTest, EntriesNotOfTheDocumentedFormAreDropped) {
  const auto entry = [](const std::string& id, const std::string& text, const std::string& createdAt,
                        const std::string& extra = "") {
    // extra is pasted inside the object after createdAt, so a case can add a field.
    return R"({"id":")" + id + R"(","kind":"note","text":")" + text + R"(","createdAt":")" + createdAt + "\"" + extra +
           "}";
  };
  const std::string good = "2026-03-01T09:15:00Z";
  // In order: ids that are not "qc_" plus twelve lowercase hex digits; text that is empty,
  // untrimmed or over 4000 characters; createdAt that is not a timestamp, an impossible day,
  // fractional seconds or an offset other than Z; and a slug of 201 characters.
  const std::vector<std::string> bad = {
      entry("../x", "t", good),
      entry("qc_ABCDEF123456", "t", good),
      entry("qc_abc", "t", good),
      entry(hexId(1), "", good),
      entry(hexId(1), " padded ", good),
      entry(hexId(1), std::string(4001, 'x'), good),
      entry(hexId(1), "t", "yesterday"),
      entry(hexId(1), "t", "2026-02-30T09:15:00Z"),
      entry(hexId(1), "t", "2026-03-01T09:15:00.5Z"),
      entry(hexId(1), "t", "2026-03-01T10:15:00+01:00"),
      entry(hexId(1), "t", good, R"(,"workspaceSlug":")" + std::string(201, 's') + "\""),
  };
  for (const auto& b : bad) {
    // Each bad entry sits beside a good one at the 4000-character limit, so only the bad one may
    // go.
    writeRaw("[" + entry(hexId(7), std::string(4000, 'y'), good) + "," + b + "]");
    auto outbox = open();
    ASSERT_EQ(outbox->entries().get().size(), 1u) << b.substr(0, 120);
    EXPECT_EQ(outbox->entries().get()[0].id, hexId(7));
  }
}

// What stands at the file's place and is not a regular file is not read:
// the load neither hangs on it nor fills the memory from it.
TEST_F(OutboxTest, OnlyARegularFileIsLoaded) {
  std::filesystem::create_directories(file().parent_path());
  // A FIFO would block a read, /dev/zero never ends, the third link points at a valid file, and
  // the last is a folder; none may be loaded, so even a link to good content is not followed.
  const std::vector<std::function<void()>> places = {
      [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); },
      [&] { std::filesystem::create_symlink("/dev/zero", file()); },
      [&] {
        const auto real = dir.path() / "real.json";
        std::ofstream(real) << "[" + entryJSON(hexId(3)) + "]";
        std::filesystem::create_symlink(real, file());
      },
      [&] { std::filesystem::create_directory(file()); },
  };
  for (const auto& place : places) {
    place();
    auto outbox = open();
    EXPECT_TRUE(outbox->entries().get().empty());
    // Between rounds the link itself, the FIFO or the empty folder is removed, never the target.
    std::filesystem::remove(file());
  }
  // A file past the cap is moved aside unread beyond it.
  writeRaw(std::string(QuickCaptureOutbox::kMaxFileBytes + 1, ' '));
  auto outbox = open();
  EXPECT_TRUE(outbox->entries().get().empty());
  EXPECT_TRUE(std::filesystem::exists(asideFileName(file(), kNow)));
}

TEST_F(OutboxTest, UnreadableFileIsMovedAsideNotOverwritten) {
  // Plain garbage and valid JSON that is an object instead of an array both count as unreadable.
  for (const std::string content : {"not json at all", R"({"id":"qc_a"})"}) {
    writeRaw(content);
    auto outbox = open();
    EXPECT_TRUE(outbox->entries().get().empty());
    const auto aside = asideFileName(file(), kNow);
    // The name is the file's stem, then "unreadable-" and the clock's time, then the file's
    // extension.
    EXPECT_EQ(aside.filename(), "quick-capture-outbox.unreadable-20260301T091500Z.json");
    EXPECT_EQ(readFile(aside), content);
    outbox->add(Kind::task, "fresh", std::nullopt);
    outbox->flushPendingWrites();
    // Later writes go to the main path and never touch the moved-aside copy.
    EXPECT_EQ(readFile(aside), content);
    EXPECT_EQ(outbox->entries().get().size(), 1u);
    // Removing it lets the next round check a fresh copy under the same name.
    std::filesystem::remove(aside);
  }
}

TEST_F(OutboxTest, FileFormAndFilters) {
  auto outbox = open();
  outbox->add(Kind::question, "Why?", std::nullopt);
  outbox->add(Kind::task, "A", std::string("acme"));
  outbox->add(Kind::note, "B", std::string("other"));
  outbox->flushPendingWrites();
  const auto parsed = json::parse(readFile(file()));
  ASSERT_EQ(parsed.asArray().size(), 3u);
  // The question was added first, so it is last in the file, and a missing slug is left out rather
  // than written.
  EXPECT_FALSE(json::Node(parsed.asArray()[2]).has("workspaceSlug"));
  EXPECT_EQ(json::Node(parsed.asArray()[2])["kind"].string(), "question");

  const auto texts = [](const std::vector<QuickCaptureEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.text);
    return out;
  };
  // A workspace filter returns that workspace's entries plus those with none; no filter returns
  // everything.
  EXPECT_EQ(texts(outbox->entriesForWorkspace(std::string("acme"))), (std::vector<std::string>{"A", "Why?"}));
  EXPECT_EQ(texts(outbox->entriesForWorkspace(std::nullopt)), (std::vector<std::string>{"B", "A", "Why?"}));

  const std::string before = readFile(file());
  outbox->remove("qc_000000000000");
  outbox->flushPendingWrites();
  // Removing an absent id leaves the file's bytes unchanged.
  EXPECT_EQ(readFile(file()), before);
  outbox->remove(outbox->entries().get()[1].id);
  outbox->flushPendingWrites();
  EXPECT_EQ(texts(outbox->entries().get()), (std::vector<std::string>{"B", "Why?"}));
  outbox->clear();
  outbox->flushPendingWrites();
  // clear writes an empty array instead of deleting the file.
  EXPECT_EQ(readFile(file()), "[]");
}

TEST_F(OutboxTest, WriteFailureIsReportedAndClearedByTheNextGoodWrite) {
  // The outbox's folder is a plain file, so no write can work.
  std::ofstream(dir.path() / "blocker") << "x";
  // The path runs through a plain file, so the folder cannot be created and every write fails.
  QuickCaptureOutbox outbox(queue, dir.path() / "blocker" / "outbox.json", clock);
  outbox.add(Kind::task, "kept", std::nullopt);
  outbox.flushPendingWrites();
  EXPECT_EQ(outbox.entries().get().size(), 1u) << "the list keeps the change";
  const auto failure = outbox.writeFailure().get();
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("couldn\xE2\x80\x99t be saved"), std::string::npos) << *failure;
  EXPECT_EQ(failure->find("kept"), std::string::npos) << "the capture's text is not in the message";

  // A separate outbox on a writable path has no failure after its write.
  auto good = open();
  good->add(Kind::task, "x", std::nullopt);
  good->flushPendingWrites();
  EXPECT_FALSE(good->writeFailure().get());
}

TEST_F(OutboxTest, AKillDuringWritesLeavesAWholeFile) {
  for (int round = 0; round < 5; ++round) {
    // Each round forks a child that writes without end until it is killed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ManualMainQueue childQueue;
      QuickCaptureOutbox outbox(childQueue, file());
      for (int i = 0;; ++i) {
        // 3000 characters stays under the 4000 limit while making each write large enough to be
        // interrupted.
        outbox.add(Kind::note, std::string(3000, static_cast<char>('a' + i % 26)), std::nullopt);
        outbox.flushPendingWrites();
      }
    }
    // The delay grows 40 ms per round, so the kill falls at a different moment each time.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 40 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto text = readFileIfExists(file());
    // The child may die before its first write lands, which leaves no file at all.
    if (!text) continue;
    const auto root = json::parse(*text);
    // Every element must decode and reopening must keep them all, so the file is never half
    // written.
    for (const auto& element : json::Node(root).array()) EXPECT_NO_THROW(decodeQuickCaptureEntry(element));
    auto outbox = open();
    EXPECT_EQ(outbox->entries().get().size(), root.asArray().size());
  }
}

}  // namespace
}  // namespace bv
