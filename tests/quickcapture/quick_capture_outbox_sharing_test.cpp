// Two running copies of the app sharing the outbox file: each change made
// to the file as it stands, under a lock whose wait is bounded.
#include "quickcapture/quick_capture_outbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "core/files/read_file.h"
#include "core/json/codec.h"
#include "core/kept/kept_file.h"
#include "core/kept/kept_lock.h"
#include "outbox_fixture.h"
#include "support/eventually.h"

namespace bv {
namespace {

using test::OutboxTest;
using test::texts;
using Kind = QuickCaptureKind;

// Two running copies of the app share one file: each change is made to the
// file's list as it stands, so neither loses the other's captures, and what
// one removed the other does not write back.
TEST_F(OutboxTest, TwoCopiesSharingTheFileLoseNothing) {
  auto a = open();
  auto b = open();
  a->add(Kind::task, "from A", std::nullopt);
  a->flushPendingWrites();
  b->add(Kind::note, "from B", std::nullopt);
  b->flushPendingWrites();
  EXPECT_EQ(texts(b->entries().get()), (std::vector<std::string>{"from B", "from A"}));
  a->refresh();
  a->flushPendingWrites();
  EXPECT_EQ(texts(a->entries().get()), (std::vector<std::string>{"from B", "from A"}));

  // A removes its entry; B, which still lists it, adds another.
  a->remove(a->entries().get()[1].id);
  a->flushPendingWrites();
  b->add(Kind::question, "B again", std::nullopt);
  b->flushPendingWrites();
  EXPECT_EQ(texts(b->entries().get()), (std::vector<std::string>{"B again", "from B"}));
  // B clears what it lists; what A adds meanwhile, unseen by B, stays.
  a->add(Kind::task, "A late", std::nullopt);
  a->flushPendingWrites();
  b->clear();
  b->flushPendingWrites();
  EXPECT_EQ(texts(b->entries().get()), (std::vector<std::string>{"A late"}));
  EXPECT_EQ(texts(open()->entries().get()), (std::vector<std::string>{"A late"}));
}

// Another copy holding the lock longer than the wait: the capture is kept
// in memory, said unsaved (what quitting would lose), and written at the
// next chance, on top of what the other copy wrote meanwhile.
TEST_F(OutboxTest, ALockHeldTooLongKeepsTheCaptureForTheNextChance) {
  auto outbox = std::make_unique<QuickCaptureOutbox>(queue, file(), clock, 0.05);
  outbox->flushPendingWrites();
  {
    // Another copy, stopped while it holds the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
      const KeptFileLock lock(file());
      (void)!::write(ready[1], "l", 1);
      ::raise(SIGSTOP);
      ::_exit(0);
    }
    // Ended however the test ends: a copy left stopped would hold the lock.
    struct Ended {
      explicit Ended(pid_t pid) : pid(pid) {}
      ~Ended() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      pid_t pid;
    };
    std::optional<Ended> ended;
    ended.emplace(other);
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    const auto release = [&] { ended.reset(); };
    outbox->add(Kind::task, "first", std::nullopt);
    outbox->flushPendingWrites();
    const auto failure = outbox->writeFailure().get();
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure,
              "Quick captures couldn\xE2\x80\x99t be saved to disk: another running copy of Brivanta is using it. They "
              "stay here and are saved again shortly.");
    EXPECT_EQ(texts(outbox->entries().get()), (std::vector<std::string>{"first"})) << "the list keeps the change";
    EXPECT_EQ(outbox->unsaved().lost, (std::vector<std::string>{"first"}));
    EXPECT_EQ(kept_texts::lostAtQuit(QuickCaptureOutbox::words(), outbox->unsaved()),
              "1 quick capture couldn\xE2\x80\x99t be saved to disk and is lost when Brivanta quits: "
              "\xE2\x80\x9C"
              "first\xE2\x80\x9D.");
    release();
  }
  auto other = open();
  other->add(Kind::note, "other", std::nullopt);
  other->flushPendingWrites();
  // The retry after a while, as the main queue runs it.
  queue.advance(KeptList::kFirstRetrySeconds);
  outbox->flushPendingWrites();
  EXPECT_FALSE(outbox->writeFailure().get());
  EXPECT_TRUE(outbox->unsaved().empty());
  EXPECT_FALSE(kept_texts::lostAtQuit(QuickCaptureOutbox::words(), outbox->unsaved()));
  EXPECT_EQ(texts(open()->entries().get()), (std::vector<std::string>{"first", "other"}));
}

// Something at the lock file's place that cannot be locked is moved aside
// once, the user told where, and the saves go on.
TEST_F(OutboxTest, AnUnusableLockFileIsReplacedOnce) {
  const auto lock = KeptFileLock::lockFileName(file());
  const std::function<void()> makers[] = {
      [&] { std::filesystem::create_directories(lock); },
      [&] { std::filesystem::create_symlink(dir.path() / "elsewhere", lock); },
  };
  for (const auto& make : makers) {
    std::filesystem::remove_all(file().parent_path());
    std::filesystem::create_directories(file().parent_path());
    make();
    auto outbox = open();
    outbox->add(Kind::task, "kept", std::nullopt);
    outbox->flushPendingWrites();
    EXPECT_FALSE(outbox->writeFailure().get());
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    ASSERT_TRUE(outbox->movedAside().get());
    EXPECT_NE(outbox->movedAside().get()->find(aside.front().string()), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(lock)));
    EXPECT_EQ(texts(open()->entries().get()), (std::vector<std::string>{"kept"}));
  }
}

// A read that may move a damaged file aside waits for the lock: while
// another copy holds it (and may be writing the file), nothing is moved.
TEST_F(OutboxTest, ARefreshDoesNotTouchTheFileWhileAnotherCopyHoldsTheLock) {
  auto outbox = std::make_unique<QuickCaptureOutbox>(queue, file(), clock, 0.05);
  outbox->flushPendingWrites();
  {
    const KeptFileLock other(file());
    writeRaw("{half a file");
    outbox->refresh();
    outbox->flushPendingWrites();
    EXPECT_TRUE(asideFiles().empty());
  }
  outbox->refresh();
  outbox->flushPendingWrites();
  EXPECT_EQ(asideFiles().size(), 1u) << "once the lock is free, the damaged file is moved aside";
}

// Two processes adding at the same time: the lock keeps every capture.
TEST_F(OutboxTest, TwoProcessesAddingAtOnceKeepEveryCapture) {
  constexpr int kEach = 25;
  std::filesystem::create_directories(file().parent_path());
  std::vector<pid_t> children;
  for (char who : {'a', 'b'}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ManualMainQueue childQueue;
      QuickCaptureOutbox outbox(childQueue, file());
      for (int i = 0; i < kEach; ++i) outbox.add(Kind::note, std::string(1, who) + std::to_string(i), std::nullopt);
      outbox.flushPendingWrites();
      ::_exit(outbox.writeFailure().get() ? 1 : 0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(open()->entries().get().size(), 2u * kEach);
}

TEST_F(OutboxTest, AKillDuringWritesLeavesAWholeFile) {
  // Each write replaces the file whole, so a read between them parses.
  const auto entriesInFile = [&]() -> std::size_t {
    const auto text = readFileIfExists(file());
    if (!text) return 0;
    try {
      return json::parse(*text).asArray().size();
    } catch (const std::exception&) {
      return 0;
    }
  };
  for (int round = 0; round < 5; ++round) {
    const std::size_t before = entriesInFile();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ManualMainQueue childQueue;
      QuickCaptureOutbox outbox(childQueue, file());
      for (int i = 0;; ++i) {
        outbox.add(Kind::note, std::string(3000, static_cast<char>('a' + i % 26)), std::nullopt);
        outbox.flushPendingWrites();
      }
    }
    // Killed a little later each round, while it keeps writing.
    EXPECT_TRUE(test::eventually([&] { return entriesInFile() >= before + 2 + round; }, std::chrono::seconds(60)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto text = readFileIfExists(file());
    if (!text) continue;
    const auto root = json::parse(*text);
    for (const auto& element : json::Node(root).array()) EXPECT_NO_THROW(decodeQuickCaptureEntry(element));
    auto outbox = open();
    EXPECT_EQ(outbox->entries().get().size(), root.asArray().size());
  }
}

}  // namespace
}  // namespace bv
