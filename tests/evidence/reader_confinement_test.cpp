/*
 * Checks in forked children that giveUpAccess and applyResourceLimits take effect.
 * attemptsAfterGivingUp confines a child, tries each action, and returns the ones that succeeded
 * as bits of the exit status, which the first test masks. File access is judged only where
 * landlockABI reports support, while sockets, processes and programs must be blocked everywhere
 * and threads must still work.
 */
#include "evidence/reader_program/reader_confinement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "localtools/process_confinement.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

// What a child process could still do once it gave up its access: each
// attempt is one bit of its exit status, set when the attempt succeeded.
enum Attempt : int {
  readUserFile = 1 << 0,
  writeFile = 1 << 1,
  openSocket = 1 << 2,
  startProcess = 1 << 3,
  runProgram = 1 << 4,
  startThread = 1 << 5,
  readSystemFile = 1 << 6,
  // The child exits with this bit alone, before making any attempt.
  failedToConfine = 1 << 7,
};

int attemptsAfterGivingUp(const std::filesystem::path& userFile, const std::filesystem::path& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int done = 0;
    // A non-empty result from giveUpAccess means confinement failed.
    if (!giveUpAccess().empty()) ::_exit(failedToConfine);
    const int user = ::open(userFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (user >= 0) done |= readUserFile;
    const int written = ::open((folder / "new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (written >= 0) done |= writeFile;
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket >= 0) done |= openSocket;
    const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Either socket family sets the same bit.
    if (unixSocket >= 0) done |= openSocket;
    const pid_t child = ::fork();
    // The grandchild exits at once; only whether fork succeeded matters.
    if (child == 0) ::_exit(0);
    if (child > 0) done |= startProcess;
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ::execv("/bin/true", argv);
    // Only reached when the program could not start.
    std::thread([] {}).join();
    // If the thread cannot start, std::thread throws and the child ends abnormally, which the
    // parent reports as -1.
    done |= startThread;
    const int system = ::open("/usr/lib/os-release", O_RDONLY | O_CLOEXEC);
    // ENOENT counts as allowed, since the file may simply be absent; only a refusal shows
    // confinement.
    if (system >= 0 || errno == ENOENT) done |= readSystemFile;
    ::_exit(done);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program that ran ends the child with its own status 0.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return runProgram;
  // A child ended by a signal yields -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReaderConfinement, TheReaderKeepsOnlyWhatReadingNeeds) {
  test::TempDir dir;
  std::ofstream(dir.path() / "secret.txt") << "private";
  const int done = attemptsAfterGivingUp(dir.path() / "secret.txt", dir.path());
  ASSERT_NE(done, -1);
  ASSERT_EQ(done & failedToConfine, 0);
  EXPECT_EQ(done & (openSocket | startProcess | runProgram), 0) << done;
  EXPECT_NE(done & startThread, 0) << "threads are what the decoders may use";
  // The checks on user files and system files run only where landlockABI reports support.
  if (landlockABI() > 0) {
    EXPECT_EQ(done & (readUserFile | writeFile), 0) << done;
    EXPECT_NE(done & readSystemFile, 0);
  }
}

TEST(ReaderConfinement, ResourceLimitsTakeInTheProcess) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // One GiB of memory and seven CPU seconds.
    if (!applyResourceLimits({.memoryBytes = 1ull << 30, .cpuSeconds = 7}).empty()) ::_exit(1);
    rlimit cpu{};
    rlimit size{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    ::getrlimit(RLIMIT_FSIZE, &size);
    ::_exit(cpu.rlim_cur == 7 && cpu.rlim_max == 8 && size.rlim_max == 0 ? 0 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace bv
