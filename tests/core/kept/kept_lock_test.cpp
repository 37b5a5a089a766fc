// The locks running copies of the app take on the files they share, raced
// by real processes.
#include "core/kept/kept_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/files/read_file.h"
#include "core/kept/kept_owner.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

std::vector<std::filesystem::path> asideOf(const std::filesystem::path& folder, const std::string& stem) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(stem + ".unreadable-")) out.push_back(entry.path());
  }
  return out;
}

// Children that start together and report by their exit status.
int runTogether(int count, const std::function<int()>& body) {
  int go[2];
  if (::pipe(go) != 0) return -1;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(go[1]);
      char c = 0;
      (void)!::read(go[0], &c, 1);
      ::_exit(body());
    }
    children.push_back(child);
  }
  ::close(go[0]);
  ::close(go[1]);
  int failed = 0;
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed;
}

// Runs `body` in a child as an ordinary user, for whom permissions count
// (root passes them all): `nobody` when the tests run as root, with `dir`
// handed to it. Its exit status.
int asOrdinaryUser(const std::filesystem::path& dir, const std::function<int()>& body) {
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  if (root && ::chown(dir.c_str(), kNobody, kNobody) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The lock and its repair agree on what is unusable: a lock file of this
// user's own that they cannot read and write (made read-only, say), and an
// owners' folder they cannot make files in, are moved aside once and
// replaced, and the lock is taken. As an ordinary user.
TEST(KeptFileLock, AFileOrFolderOfOnesOwnThatCannotBeUsedIsReplaced) {
  struct Case {
    const char* name;
    std::function<int(const std::filesystem::path& dir)> body;
  };
  const auto lockFile = [](mode_t mode) {
    return [mode](const std::filesystem::path& dir) {
      const auto file = dir / "list.json";
      const auto lock = KeptFileLock::lockFileName(file);
      std::ofstream(lock) << "";
      if (::chmod(lock.c_str(), mode) != 0) return 10;
      try {
        const KeptFileLock held(file, 1);
        if (!held.replaced() || asideOf(dir, "list.json").size() != 1) return 11;
        struct stat info {};
        if (::stat(lock.c_str(), &info) != 0 || (info.st_mode & 0777) != 0600) return 12;
      } catch (const std::exception&) {
        return 13;
      }
      // Repaired once: the next lock takes it as it is.
      const KeptFileLock again(file, 1);
      return again.replaced() ? 14 : 0;
    };
  };
  const auto ownersFolder = [](mode_t mode) {
    return [mode](const std::filesystem::path& dir) {
      const auto folder = dir / "list.owners";
      std::filesystem::create_directory(folder);
      if (::chmod(folder.c_str(), mode) != 0) return 20;
      try {
        KeptOwner owner(folder);
        const auto aside = owner.claim(1, {});
        if (!aside || asideOf(dir, "list").size() != 1) return 21;
        if (!std::filesystem::exists(folder / (owner.id() + ".lock"))) return 22;
      } catch (const std::exception&) {
        return 23;
      }
      return 0;
    };
  };
  const Case cases[] = {
      {"a read-only lock file", lockFile(0400)},
      {"a write-only lock file", lockFile(0200)},
      {"an owners' folder without write", ownersFolder(0500)},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    EXPECT_EQ(asOrdinaryUser(dir.path(), [&] { return c.body(dir.path()); }), 0) << c.name;
  }
}

// What a running copy holds a lock on is never moved, however unusable it
// has become: one of this user's own gets its access back in place (the
// holder keeps its lock, the other copy waits for it or sees it running),
// another user's is waited for and left where it is. As an ordinary user;
// the holder is another open description of the same file.
TEST(KeptFileLock, AHeldLockIsNeverMoved) {
  struct Case {
    const char* name;
    std::function<int(const std::filesystem::path& dir)> body;
  };
  const auto ownLockFile = [](mode_t mode) {
    return [mode](const std::filesystem::path& dir) {
      const auto file = dir / "list.json";
      const auto lock = KeptFileLock::lockFileName(file);
      try {
        std::optional<KeptFileLock> holder(std::in_place, file, 1);
        if (::chmod(lock.c_str(), mode) != 0) return 10;
        try {
          const KeptFileLock second(file, 0.2);
          return 11;
        } catch (const KeptFileLock::LockBusy&) {
        }
        if (!asideOf(dir, "list.json").empty()) return 12;
        holder.reset();
        const KeptFileLock after(file, 1);
        if (after.replaced() || !asideOf(dir, "list.json").empty()) return 13;
      } catch (const std::exception&) {
        return 14;
      }
      return 0;
    };
  };
  const auto ownOwnersFolder = [](mode_t mode) {
    return [mode](const std::filesystem::path& dir) {
      const auto folder = dir / "list.owners";
      try {
        KeptOwner running(folder);
        running.claim(1, {});
        if (::chmod(folder.c_str(), mode) != 0) return 20;
        KeptOwner starting(folder);
        if (starting.claim(1, {}) || !asideOf(dir, "list").empty()) return 21;
        if (!starting.runs(running.id())) return 22;
        if (!std::filesystem::exists(folder / (running.id() + ".lock"))) return 23;
      } catch (const std::exception&) {
        return 24;
      }
      return 0;
    };
  };
  const Case cases[] = {
      {"a lock file made read-only while held", ownLockFile(0400)},
      {"a lock file made unreadable while held", ownLockFile(0000)},
      {"an owners' folder made read-only while a copy runs", ownOwnersFolder(0500)},
      {"an owners' folder made unreadable while a copy runs", ownOwnersFolder(0000)},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    EXPECT_EQ(asOrdinaryUser(dir.path(), [&] { return c.body(dir.path()); }), 0) << c.name;
  }
}

// Another user's lock file (left by a run as root, say) is moved aside only
// once no process holds it: while one does, the lock is busy and the file
// stays, though this user cannot open it to ask.
TEST(KeptFileLock, AnotherUsersHeldLockFileStaysUntilLetGo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  test::TempDir dir;
  const auto file = dir.path() / "list.json";
  const auto lock = KeptFileLock::lockFileName(file);
  // Made by root in a folder the ordinary user may change.
  const int held = ::open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto tryAsUser = [&] {
    return asOrdinaryUser(dir.path(), [&] {
      try {
        const KeptFileLock mine(file, 0.2);
        return mine.replaced() ? 0 : 1;
      } catch (const KeptFileLock::LockBusy&) {
        return 2;
      } catch (const std::exception&) {
        return 3;
      }
    });
  };
  EXPECT_EQ(tryAsUser(), 2);
  EXPECT_TRUE(asideOf(dir.path(), "list.json").empty());
  ::close(held);
  EXPECT_EQ(tryAsUser(), 0);
  EXPECT_EQ(asideOf(dir.path(), "list.json").size(), 1u);
}

// Four copies find a folder at the lock's place, round after round: each
// round it is moved aside once (the folder itself, never a lock file a copy
// made), and no two copies ever hold the lock at once.
TEST(KeptFileLock, CopiesRepairingAnUnusableLockNeverBothHoldIt) {
  test::TempDir dir;
  constexpr int kRounds = 300;
  constexpr int kCopies = 4;
  const auto file = [&](int round) { return dir.path() / ("r" + std::to_string(round) + ".json"); };
  for (int round = 0; round < kRounds; ++round)
    std::filesystem::create_directory(KeptFileLock::lockFileName(file(round)));
  const int failed = runTogether(kCopies, [&] {
    try {
      for (int round = 0; round < kRounds; ++round) {
        const KeptFileLock lock(file(round), 30);
        // Made only by the holder: a second holder finds it there.
        const auto held = file(round).string() + ".held";
        const int fd = ::open(held.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) return 1;
        for (int i = 0; i < 20; ++i) ::sched_yield();
        ::close(fd);
        ::unlink(held.c_str());
      }
      return 0;
    } catch (const std::exception&) {
      return 2;
    }
  });
  EXPECT_EQ(failed, 0);
  for (int round = 0; round < kRounds; ++round) {
    const auto aside = asideOf(dir.path(), file(round).filename().string());
    ASSERT_EQ(aside.size(), 1u) << "round " << round;
    EXPECT_TRUE(std::filesystem::is_directory(aside.front())) << "round " << round << ": a lock file was moved";
    EXPECT_TRUE(std::filesystem::is_regular_file(KeptFileLock::lockFileName(file(round))));
  }
}

// The owners of a shared list: a running copy's lock file stays, those of
// copies that ended (killed, or never cleaned) go, and the copy's own goes
// at its quit.
TEST(KeptOwner, EndedCopiesLockFilesAreRemovedAndLiveOnesStay) {
  test::TempDir dir;
  const auto folder = dir.path() / "list.owners";
  int said[2];
  ASSERT_EQ(::pipe(said), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KeptOwner other(folder);
    other.claim(3, {});
    (void)!::write(said[1], other.id().data(), other.id().size());
    for (;;) ::pause();
  }
  std::string otherId(32, '\0');
  ASSERT_EQ(::read(said[0], otherId.data(), otherId.size()), 32);
  ::close(said[0]);
  ::close(said[1]);
  const std::string ended(32, 'e');
  std::ofstream(folder / (ended + ".lock")) << "";
  std::ofstream(folder / "notes.txt") << "not a lock";

  KeptOwner mine(folder);
  mine.claim(3, {});
  EXPECT_TRUE(mine.runs(mine.id()));
  EXPECT_TRUE(mine.runs(otherId));
  EXPECT_FALSE(mine.runs("someone"));
  mine.removeEnded();
  EXPECT_FALSE(std::filesystem::exists(folder / (ended + ".lock")));
  EXPECT_TRUE(std::filesystem::exists(folder / (otherId + ".lock")));
  EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt")) << "what the app did not write stays";

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(mine.runs(otherId));
  EXPECT_FALSE(std::filesystem::exists(folder / (otherId + ".lock")));
  mine.release();
  EXPECT_FALSE(std::filesystem::exists(folder / (mine.id() + ".lock")));
}

// Copies that start while others clean up after ended ones: a copy that
// has claimed is never taken for ended, whoever looks meanwhile.
TEST(KeptOwner, ACopyClaimingWhileOthersCleanUpIsNeverTakenForEnded) {
  test::TempDir dir;
  const auto folder = dir.path() / "list.owners";
  constexpr int kRounds = 200;
  const int failed = runTogether(4, [&] {
    try {
      for (int round = 0; round < kRounds; ++round) {
        KeptOwner owner(folder);
        owner.claim(30, {});
        owner.removeEnded();
        if (!std::filesystem::exists(folder / (owner.id() + ".lock"))) return 1;
        KeptOwner other(folder);
        if (!other.runs(owner.id())) return 1;
        owner.release();
      }
      return 0;
    } catch (const std::exception&) {
      return 2;
    }
  });
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "every copy's lock file went at its quit";
}

// Anything but a folder at the owners' folder's place is moved aside once
// and a folder made; the claim goes on.
TEST(KeptOwner, AnUnusableFolderIsMovedAsideOnce) {
  test::TempDir dir;
  const auto folder = dir.path() / "list.owners";
  const std::function<void()> makers[] = {
      [&] { std::ofstream(folder) << "a file"; },
      [&] { std::filesystem::create_symlink(dir.path() / "elsewhere", folder); },
  };
  for (const auto& make : makers) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(entry);
    make();
    KeptOwner owner(folder);
    const auto aside = owner.claim(3, {});
    ASSERT_TRUE(aside);
    EXPECT_EQ(asideOf(dir.path(), "list").size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(folder)));
    EXPECT_TRUE(std::filesystem::exists(folder / (owner.id() + ".lock")));
    EXPECT_FALSE(owner.claim(3, {})) << "claimed once";
  }
}

}  // namespace
}  // namespace bv
