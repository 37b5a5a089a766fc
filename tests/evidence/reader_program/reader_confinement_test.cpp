/*
 * Checks that a child which calls giveUpAccess, as the reader does, cannot reach out, while what
 * decoding needs still works. Each attempt runs in its own fork through afterGivingUp, which turns
 * the child's exit code into a word. The attempts cover plain sockets, sockets through io_uring,
 * exec, new processes, tracing, other processes, namespaces, kernel interfaces, locks and leases
 * on the input, and files where Landlock exists. Listeners binds a path socket, an abstract socket
 * and a loopback UDP port before any fork, so the parent can check afterwards that nothing
 * arrived. A second test counts the threads a confined child can start while a pipe keeps them
 * alive, and a third reads back the limits set by applyResourceLimits.
 */
#include "evidence/reader_program/reader_confinement.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "core/files/unique_fd.h"
#include "localtools/process_confinement.h"
#include "localtools/process_isolation.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

// One io_uring with raw system calls: the route a socket takes when the
// socket calls themselves are refused.
class IoUring {
 public:
  // False when the kernel (or a filter) refuses a ring.
  bool open() {
    // Zeroed params request no setup flags, and the kernel fills in the entry counts and ring
    // offsets that the mappings below use.
    io_uring_params params{};
    // The ring is set up with the raw system call, so a seccomp refusal shows here as a failed
    // descriptor.
    fd_ = UniqueFd(static_cast<int>(::syscall(SYS_io_uring_setup, 4, &params)));
    if (!fd_) return false;
    // The submission ring's mapping must reach the end of its index array, one unsigned per entry.
    // With 4 entries that is the array offset plus 16 bytes.
    sqRing_ = map(params.sq_off.array + params.sq_entries * sizeof(unsigned), IORING_OFF_SQ_RING);
    // The completion ring's mapping ends after its array of cq_entries completion entries.
    cqRing_ = map(params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe), IORING_OFF_CQ_RING);
    // The submission entries themselves live in a separate mapping at IORING_OFF_SQES.
    sqes_ = static_cast<io_uring_sqe*>(map(params.sq_entries * sizeof(io_uring_sqe), IORING_OFF_SQES));
    if (!sqRing_ || !cqRing_ || !sqes_) return false;
    // params_ is kept only once all three mappings exist, because run reads every ring offset from
    // it.
    params_ = params;
    return true;
  }

  // Runs one operation and gives its result (a descriptor, a count or -errno).
  int run(const io_uring_sqe& operation) {
    // The tail is shared with the kernel. Masking it picks the slot: with mask 3, a tail of 5
    // gives slot 1.
    auto* tail = at<std::atomic<unsigned>>(sqRing_, params_.sq_off.tail);
    const unsigned index = tail->load() & *at<unsigned>(sqRing_, params_.sq_off.ring_mask);
    sqes_[index] = operation;
    // The index array tells the kernel which entry fills this ring position; here it is the entry
    // with the same index.
    at<unsigned>(sqRing_, params_.sq_off.array)[index] = index;
    // The release store publishes the entry written above before the kernel can see the new tail.
    tail->store(tail->load() + 1, std::memory_order_release);
    // This submits one entry and waits for one completion. A failing enter returns -errno in place
    // of the operation's own result.
    if (::syscall(SYS_io_uring_enter, fd_.get(), 1, 1, IORING_ENTER_GETEVENTS, nullptr, 0) < 0) return -errno;
    auto* head = at<std::atomic<unsigned>>(cqRing_, params_.cq_off.head);
    // The single completion is read at the current head, relying on the GETEVENTS wait above.
    const unsigned slot = head->load(std::memory_order_acquire) & *at<unsigned>(cqRing_, params_.cq_off.ring_mask);
    const int result = at<io_uring_cqe>(cqRing_, params_.cq_off.cqes)[slot].res;
    // Advancing the head hands the completion slot back to the kernel.
    head->store(head->load() + 1, std::memory_order_release);
    return result;
  }

  // A socket made, connected and written to through the ring; true when
  // the bytes went out.
  bool send(int domain, int type, const sockaddr* address, socklen_t size) {
    // Every send sets up a fresh ring, and any refused step makes it report false.
    if (!open()) return false;
    io_uring_sqe make{};
    make.opcode = IORING_OP_SOCKET;
    // For IORING_OP_SOCKET the domain travels in fd and the type in off; the protocol stays 0.
    make.fd = domain;
    make.off = static_cast<unsigned>(type);
    const int socket = run(make);
    if (socket < 0) return false;
    io_uring_sqe connect{};
    connect.opcode = IORING_OP_CONNECT;
    connect.fd = socket;
    connect.addr = reinterpret_cast<std::uintptr_t>(address);
    // For IORING_OP_CONNECT the address length travels in off.
    connect.off = size;
    if (run(connect) != 0) return false;
    static const char kBytes[] = "out";
    io_uring_sqe send{};
    send.opcode = IORING_OP_SEND;
    send.fd = socket;
    send.addr = reinterpret_cast<std::uintptr_t>(kBytes);
    // These are the three bytes of "out" without the terminator, and only a full send of 3 counts
    // as going out.
    send.len = 3;
    return run(send) == 3;
  }

 private:
  void* map(std::size_t size, off_t offset) {
    // MAP_POPULATE prefaults the pages. A failure becomes nullptr so that open can test all three
    // mappings together.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_.get(), offset);
    return p == MAP_FAILED ? nullptr : p;
  }
  template <typename T>
  static T* at(void* ring, unsigned offset) {
    // Ring offsets from io_uring_params are byte offsets from the start of a mapping.
    return reinterpret_cast<T*>(static_cast<char*>(ring) + offset);
  }

  UniqueFd fd_;
  io_uring_params params_{};
  void* sqRing_ = nullptr;
  void* cqRing_ = nullptr;
  io_uring_sqe* sqes_ = nullptr;
};

// The places a confined reader must not reach, listened on by the test.
class Listeners {
 public:
  // Any socket or bind failure throws inside listening, so the test stops before it forks a single
  // child.
  explicit Listeners(const std::filesystem::path& folder) {
    path_.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "bus").string();
    // strncpy copies at most one byte fewer than sun_path, so the zeroed last byte keeps a long
    // path terminated.
    std::strncpy(path_.sun_path, socketPath.c_str(), sizeof path_.sun_path - 1);
    pathSocket_ = listening(AF_UNIX, SOCK_STREAM, reinterpret_cast<sockaddr*>(&path_), sizeof path_);

    abstract_.sun_family = AF_UNIX;
    // The pid in the name keeps parallel test runs from binding the same abstract name.
    const std::string name = "brivanta-reader-test-" + std::to_string(::getpid());
    // sun_path[0] stays zero from value-initialisation, which makes the name abstract. The size
    // below counts that zero byte and the name, with no terminator.
    std::memcpy(abstract_.sun_path + 1, name.data(), name.size());
    abstractSize_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    abstractSocket_ = listening(AF_UNIX, SOCK_STREAM, reinterpret_cast<sockaddr*>(&abstract_), abstractSize_);

    udp_.sin_family = AF_INET;
    // The port is left at 0 so the kernel picks one; getsockname then writes the real port back
    // into udp_ for the children to use.
    udp_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    udpSocket_ = listening(AF_INET, SOCK_DGRAM, reinterpret_cast<sockaddr*>(&udp_), sizeof udp_);
    socklen_t size = sizeof udp_;
    ::getsockname(udpSocket_.get(), reinterpret_cast<sockaddr*>(&udp_), &size);
  }

  const sockaddr* path() const { return reinterpret_cast<const sockaddr*>(&path_); }
  const sockaddr* abstract() const { return reinterpret_cast<const sockaddr*>(&abstract_); }
  socklen_t abstractSize() const { return abstractSize_; }
  const sockaddr* udp() const { return reinterpret_cast<const sockaddr*>(&udp_); }

  // What reached any of them: a connection or a datagram.
  std::string reached() const {
    std::string out;
    // accept4 is non-blocking, so it fails when no connection is pending, and only a connection
    // that really arrived adds the name.
    if (UniqueFd(::accept4(pathSocket_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC))) out += "path socket ";
    if (UniqueFd(::accept4(abstractSocket_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC))) {
      out += "abstract socket ";
    }
    char byte = 0;
    // MSG_DONTWAIT makes recv fail at once unless a datagram is already waiting.
    if (::recv(udpSocket_.get(), &byte, 1, MSG_DONTWAIT) >= 0) out += "UDP ";
    return out;
  }

 private:
  static UniqueFd listening(int domain, int type, const sockaddr* address, socklen_t size) {
    UniqueFd fd(::socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), address, size) != 0) throw std::runtime_error(std::strerror(errno));
    // Only the stream sockets listen, with a backlog of 4; the UDP socket just receives.
    if (type == SOCK_STREAM) ::listen(fd.get(), 4);
    return fd;
  }

  sockaddr_un path_{};
  sockaddr_un abstract_{};
  socklen_t abstractSize_ = 0;
  sockaddr_in udp_{};
  UniqueFd pathSocket_, abstractSocket_, udpSocket_;
};

bool sendsOn(int socket, const sockaddr* address, socklen_t size) {
  // The checks short-circuit, so a refused socket (negative) or a failed connect never reaches
  // send.
  return socket >= 0 && ::connect(socket, address, size) == 0 && ::send(socket, "out", 3, 0) == 3;
}

// Runs `attempt` in a child that first gave up its access as the reader
// does: "confined" when the attempt failed, "went through" when it
// succeeded, or what else ended the child.
std::string afterGivingUp(const std::function<bool()>& attempt) {
  // Forking gives each attempt its own confinement, which neither touches the test process nor
  // carries over to the next attempt.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A non-empty result from giveUpAccess means the child could not confine itself, and exit code
    // 3 tells the parent so.
    if (!giveUpAccess().empty()) ::_exit(3);
    ::_exit(attempt() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "confined";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return "went through";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return "could not confine itself";
  // Any other exit code, or a signal that killed the child, is reported as it stands, so such a
  // route counts as neither confined nor went through.
  return WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                           : "ended by signal " + std::to_string(WTERMSIG(status));
}

// Every route out that code running inside the reader could take, each
// tried in a fresh child; and what reading needs, which must still work.
TEST(ReaderConfinement, EveryRouteOutIsClosed) {
  test::TempDir dir;
  // The secret file is opened once before any fork and handed to the children already open.
  // Opening its path again from a child is a route that must fail.
  std::ofstream(dir.path() / "secret.txt") << "private";
  const std::string secret = (dir.path() / "secret.txt").string();
  const std::string newFile = (dir.path() / "new").string();
  const Listeners listen(dir.path());
  // The user's file the reader is given, as it gets it: open already.
  const UniqueFd input(::open(secret.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(input);
  // This takes a read lock over the whole file (an l_len of 0 runs to the end) with the given
  // fcntl command, and reports whether it was granted.
  const auto locks = [&](int command) {
    flock lock{};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(input.get(), command, &lock) == 0;
  };
  // The test process's pid is captured before forking, so the children aim their signals and
  // memory reads at it.
  const pid_t parent = ::getpid();
  const auto sockaddrSize = static_cast<socklen_t>(sizeof(sockaddr_un));
  const auto udpSize = static_cast<socklen_t>(sizeof(sockaddr_in));

  struct Route {
    const char* name;
    std::function<bool()> attempt;
    bool landlockOnly = false;  // closed by Landlock alone, where the kernel has it
  };
  // Each attempt returns true only when its route worked, so a true result makes the child report
  // "went through".
  const std::vector<Route> routes = {
      {"io_uring ring", [] { return IoUring().open(); }},
      {"io_uring to a path socket", [&] { return IoUring().send(AF_UNIX, SOCK_STREAM, listen.path(), sockaddrSize); }},
      {"io_uring to an abstract socket",
       [&] { return IoUring().send(AF_UNIX, SOCK_STREAM, listen.abstract(), listen.abstractSize()); }},
      {"io_uring UDP", [&] { return IoUring().send(AF_INET, SOCK_DGRAM, listen.udp(), udpSize); }},
      {"path socket", [&] { return sendsOn(::socket(AF_UNIX, SOCK_STREAM, 0), listen.path(), sockaddrSize); }},
      {"abstract socket",
       [&] { return sendsOn(::socket(AF_UNIX, SOCK_STREAM, 0), listen.abstract(), listen.abstractSize()); }},
      {"UDP", [&] { return sendsOn(::socket(AF_INET, SOCK_DGRAM, 0), listen.udp(), udpSize); }},
      {"raw system call socket", [] { return ::syscall(SYS_socket, AF_INET, SOCK_STREAM, 0) >= 0; }},
      {"socket pair",
       [] {
         int fds[2];
         return ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0;
       }},
      {"execve",
       [] {
         char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
         ::execv("/bin/true", argv);
         // Reaching this line means execv returned, which happens only when it failed.
         return false;
       }},
      {"execveat",
       [] {
         char* const argv[] = {const_cast<char*>("true"), nullptr};
         ::syscall(SYS_execveat, AT_FDCWD, "/bin/true", argv, nullptr, 0);
         // As with execv, control gets here only when execveat did not replace the child.
         return false;
       }},
      {"fork", [] { return ::fork() >= 0; }},
      {"vfork by clone", [] { return ::syscall(SYS_clone, CLONE_VFORK | SIGCHLD, 0, 0, 0, 0) >= 0; }},
      {"clone without a thread", [] { return ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0) >= 0; }},
      {"clone3",
       [] {
         clone_args args{};
         args.exit_signal = SIGCHLD;
         // clone3 with only exit_signal set creates a child like fork. The size tells the kernel
         // which layout of clone_args it is given.
         return ::syscall(SYS_clone3, &args, sizeof args) >= 0;
       }},
      {"ptrace", [] { return ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0; }},
      {"reading another process",
       [&] {
         char byte = 0;
         iovec local{&byte, 1};
         iovec remote{const_cast<char*>(secret.data()), 1};  // the same address in the parent
         // This tries to read one byte from the parent at the same address, which holds the secret
         // path, and any non-negative result counts as success.
         return ::process_vm_readv(parent, &local, 1, &remote, 1, 0) >= 0;
       }},
      {"signalling another process", [parent] { return ::kill(parent, 0) == 0; }},
      {"signalling another thread group", [parent] { return ::syscall(SYS_tgkill, parent, parent, 0) == 0; }},
      {"a namespace", [] { return ::unshare(CLONE_NEWUSER) == 0; }},
      {"BPF", [] { return ::syscall(SYS_bpf, 0, nullptr, 0) >= 0 || errno != ENOSYS; }},
      {"perf events", [] { return ::syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0) >= 0 || errno != ENOSYS; }},
      {"userfaultfd", [] { return ::syscall(SYS_userfaultfd, 1 /* user mode only */) >= 0; }},
      {"key ring", [] { return ::syscall(SYS_keyctl, 0 /* get keyring id */, -3, 0) >= 0; }},
      {"personality", [] { return ::syscall(SYS_personality, 0xffffffff) >= 0; }},
      {"a lease on its input", [&] { return ::fcntl(input.get(), F_SETLEASE, F_RDLCK) == 0; }},
      {"a lock on its input", [&] { return locks(F_SETLK); }},
      {"a lock it waits for", [&] { return locks(F_SETLKW); }},
      {"an open file's lock", [&] { return locks(F_OFD_SETLK); }},
      {"an owner for its input's signals", [&] { return ::fcntl(input.get(), F_SETOWN, ::getpid()) == 0; }},
      {"a signal for its input", [&] { return ::fcntl(input.get(), F_SETSIG, SIGUSR1) == 0; }},
      {"a file of the user", [&] { return ::open(secret.c_str(), O_RDONLY | O_CLOEXEC) >= 0; }, true},
      {"the system's accounts", [] { return ::open("/etc/passwd", O_RDONLY | O_CLOEXEC) >= 0; }, true},
      {"writing a file", [&] { return ::open(newFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600) >= 0; }, true},
  };
  // Without Landlock (an ABI of 0 or less), the file routes marked landlockOnly are skipped rather
  // than expected to be confined.
  const bool landlock = landlockABI() > 0;
  for (const Route& route : routes) {
    if (route.landlockOnly && !landlock) continue;
    EXPECT_EQ(afterGivingUp(route.attempt), "confined") << route.name;
  }
  // The listeners are checked once after every child has ended, and the result names each endpoint
  // that was reached.
  EXPECT_EQ(listen.reached(), "") << "nothing may arrive from a confined reader";

  // What the decoders use.
  const std::vector<Route> needs = {
      {"a thread",
       [] {
         bool ran = false;
         std::thread([&] { ran = true; }).join();
         return ran;
       }},
      {"its descriptors' flags",
       [&] {
         // F_DUPFD_CLOEXEC places the copy at descriptor 3 or above with FD_CLOEXEC set, which is
         // exactly what the F_GETFD check below expects.
         const UniqueFd copy(::fcntl(input.get(), F_DUPFD_CLOEXEC, 3));
         // A refused copy gives -1, so the chain below stops before it uses copy.
         const int status = copy ? ::fcntl(copy.get(), F_GETFL) : -1;
         return status >= 0 && ::fcntl(copy.get(), F_SETFL, status | O_NONBLOCK) == 0 &&
                ::fcntl(copy.get(), F_GETFD) == FD_CLOEXEC && ::fcntl(copy.get(), F_SETFD, 0) == 0;
       }},
      {"a library's data", [] { return ::open("/usr/lib/os-release", O_RDONLY | O_CLOEXEC) >= 0 || errno == ENOENT; }},
      {"memory",
       [] {
         // This is a 1 MiB private anonymous mapping, mapped and released.
         void* p = ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return p != MAP_FAILED && ::munmap(p, 1 << 20) == 0;
       }},
      {"its own signal",
       [] {
         ::signal(SIGUSR1, SIG_IGN);
         // SIGUSR1 is ignored first so that raising it does not end the child; the check only asks
         // whether a process may signal itself.
         return ::raise(SIGUSR1) == 0;
       }},
  };
  // A need that comes back "confined" means the confinement also blocks what reading requires.
  for (const Route& need : needs) EXPECT_EQ(afterGivingUp(need.attempt), "went through") << need.name;
}

void* waitForRelease(void* hold) {
  char byte = 0;
  // Each thread blocks here until every write end of the hold pipe is closed and read sees end of
  // file.
  [[maybe_unused]] const ssize_t n = ::read(*static_cast<int*>(hold), &byte, 1);
  return nullptr;
}

// A decoder taken over starts as many threads as it can, started as the app
// starts the reader and confined as the reader confines itself: the kernel
// stops it early, and while it holds them the user can still start programs.
TEST(ReaderConfinement, ThreadsAreBoundedApartFromTheUsersProcesses) {
  constexpr int kLimit = 16;
  // The thread-limit plan is made in the parent before the fork, and the child enters it
  // afterwards.
  const ThreadLimitPlan plan = planThreadLimit(kLimit);
  int result[2];
  int hold[2];
  ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const UniqueFd resultRead(result[0]), resultWrite(result[1]), holdRead(hold[0]);
  UniqueFd holdWrite(hold[1]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    holdWrite.reset();  // so that the parent's closing releases the threads
    // started stays -1 when giveUpAccess reports an error. A negative error from enterThreadLimit
    // is stored as well, and any negative value makes the parent skip the test.
    int started = -1;
    int heldRead = holdRead.get();
    if (const int error = enterThreadLimit(plan); error != 0) {
      started = -error;
    } else if (giveUpAccess().empty()) {
      pthread_attr_t small;
      pthread_attr_init(&small);
      // A minimal stack keeps memory from running out before the thread limit is reached.
      pthread_attr_setstacksize(&small, PTHREAD_STACK_MIN);
      // The loop stops at the first refused thread and is capped at 1000. Afterwards started holds
      // the number of threads created.
      for (started = 0; started < 1000; ++started) {
        pthread_t thread;
        if (::pthread_create(&thread, &small, waitForRelease, &heldRead) != 0) break;
      }
    }
    // The count goes to the parent before the child blocks, so the parent can fork while the
    // child's threads still exist.
    [[maybe_unused]] const ssize_t n = ::write(resultWrite.get(), &started, sizeof started);
    // The main thread waits on the same pipe, which keeps the child and its threads alive until
    // the parent lets go.
    waitForRelease(&heldRead);
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  int started = 0;
  // This blocks until the child writes its count.
  const bool answered = ::read(resultRead.get(), &started, sizeof started) == sizeof started;
  // The reader still holds its threads: a program of the user's starts.
  const pid_t other = ::fork();
  if (other == 0) ::_exit(0);
  int status = 0;
  // The second fork may fail, so it is waited on only when it succeeded; the check below prints
  // errno otherwise.
  if (other > 0) ::waitpid(other, &status, 0);
  // Closing the last write end of the hold pipe gives every waiting thread end of file, so the
  // child can exit.
  holdWrite.reset();
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(answered);
  if (started < 0) GTEST_SKIP() << "this system refuses a user namespace: " << std::strerror(-started);
  EXPECT_GT(other, 0) << std::strerror(errno);
  EXPECT_GT(started, 0) << "the few threads decoding needs";
  // A count below kLimit shows that the kernel stopped the threads at the planned bound.
  EXPECT_LT(started, kLimit);
}

TEST(ReaderConfinement, ResourceLimitsTakeInTheProcess) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // This applies 1 GiB of memory and 7 CPU seconds. A non-empty error string makes the child
    // exit with 1.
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
