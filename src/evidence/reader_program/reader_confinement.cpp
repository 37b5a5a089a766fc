#include "evidence/reader_program/reader_confinement.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "localtools/process_confinement.h"

namespace bv {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the reader's system call filter knows x86-64 and AArch64"
#endif

// The calls reading needs, found by running every kind of input (and each
// limit) through the reader under a trace: memory, threads and their locks,
// signals to itself, time, files that Landlock bounds to the system's
// folders, the standard streams. The sanitizers of a test build need little
// more (a pipe to probe memory, resource usage in place of /proc). Anything
// else fails with ENOSYS, which the libraries take as a kernel without it
// and fall back from (clone3 to clone, among others).
constexpr long kAllowed[] = {
    SYS_read,
    SYS_write,
    SYS_readv,
    SYS_writev,
    SYS_pread64,
    SYS_close,
    SYS_lseek,
    SYS_openat,
    SYS_newfstatat,
    SYS_statx,
    SYS_getdents64,
    SYS_pipe2,
#ifdef SYS_fstat
    SYS_fstat,
#endif
    SYS_brk,
    SYS_mmap,
    SYS_munmap,
    SYS_mremap,
    SYS_mprotect,
    SYS_madvise,
    SYS_futex,
    SYS_set_robust_list,
    SYS_rseq,
    SYS_gettid,
    SYS_getpid,
    SYS_sched_yield,
    SYS_sched_getaffinity,
    SYS_exit,
    SYS_exit_group,
    SYS_restart_syscall,
    SYS_nanosleep,
    SYS_clock_nanosleep,
    SYS_clock_gettime,
    SYS_clock_getres,
    SYS_gettimeofday,
    SYS_rt_sigaction,
    SYS_rt_sigprocmask,
    SYS_rt_sigreturn,
    SYS_sigaltstack,
    SYS_getrusage,
    SYS_sysinfo,
    SYS_getrandom,
#if (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)) && defined(SYS_open)
    // The sanitizers' thread reads the resident size from /proc/self/statm
    // with it, for the limit the app sets (their only use of the old call;
    // that thread started before Landlock and is not bound by it). Without
    // it they would read the peak size, which starts at the app's own.
    SYS_open,
#endif
};

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

sock_filter statement(std::uint16_t code, std::uint32_t k) { return BPF_STMT(code, k); }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t yes, std::uint8_t no) {
  return BPF_JUMP(code, k, yes, no);
}

// The low and high halves of a call's argument (both systems are little-endian).
std::uint32_t argumentLow(int index) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(index));
}
std::uint32_t argumentHigh(int index) { return argumentLow(index) + 4; }

class FilterProgram {
 public:
  void add(sock_filter instruction) { program_.push_back(instruction); }
  void loadNumber() { add(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))); }
  void allow(long call) {
    add(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
    add(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  // The call when its argument's 32 bits at `offset` are one of `values`
  // (a process id or an fcntl command, which the kernel reads as 32 bits),
  // otherwise the default.
  void allowWhen(long call, std::uint32_t offset, std::initializer_list<std::uint32_t> values) {
    const auto count = static_cast<std::uint8_t>(values.size());
    add(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, count + 3));
    add(statement(BPF_LD | BPF_W | BPF_ABS, offset));
    std::uint8_t left = count;
    for (const std::uint32_t value : values) add(jump(BPF_JMP | BPF_JEQ | BPF_K, value, left--, 0));
    add(statement(BPF_RET | BPF_K, kRefused));
    add(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    loadNumber();
  }
  const std::vector<sock_filter>& instructions() const { return program_; }

  static constexpr std::uint32_t kRefused = SECCOMP_RET_ERRNO | ENOSYS;

 private:
  std::vector<sock_filter> program_;
};

std::vector<sock_filter> filterProgram() {
  const auto self = static_cast<std::uint32_t>(::getpid());
  FilterProgram program;
  program.add(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  program.add(jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  program.add(statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  program.loadNumber();
#if defined(__x86_64__)
  // The x32 numbers are another way to the same calls.
  program.add(jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1));
  program.add(statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
  for (const long call : kAllowed) program.allow(call);
  // Signals to itself only (abort, raise); Landlock closes the rest too
  // where the kernel scopes signals.
  program.allowWhen(SYS_tgkill, argumentLow(0), {self});
  // A descriptor's own flags and status flags, and copies of it; never a
  // lease, lock, owner or signal, with which the decoder could hold up
  // whoever else uses the user's file.
  program.allowWhen(SYS_fcntl, argumentLow(1), {F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD, F_DUPFD_CLOEXEC});
  // Its limits may be read, never set.
  program.add(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_prlimit64, 0, 6));
  program.add(statement(BPF_LD | BPF_W | BPF_ABS, argumentLow(2)));
  program.add(jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3));
  program.add(statement(BPF_LD | BPF_W | BPF_ABS, argumentHigh(2)));
  program.add(jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1));
  program.add(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.add(statement(BPF_RET | BPF_K, FilterProgram::kRefused));
  // clone makes threads only, never a process; how many, the process
  // limit the app started it with bounds. (clone3 passes its flags in
  // memory the filter cannot read; refused, the C library falls back to
  // clone.)
  program.add(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 4));
  program.add(statement(BPF_LD | BPF_W | BPF_ABS, argumentLow(0)));
  program.add(jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0));
  program.add(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  program.add(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.add(statement(BPF_RET | BPF_K, FilterProgram::kRefused));
  return program.instructions();
}

// Landlock holds for the thread that applies it and the threads it starts
// later: one started before (none is, outside the sanitizers' own) would
// keep every file.
std::string aloneInTheProcess() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return "";
#else
  std::string stat;
  if (const UniqueFd file(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC)); file) {
    char buffer[1024];
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n > 0) stat.assign(buffer, static_cast<std::size_t>(n));
  }
  // The thread count is the 20th field, the 18th after the name's ")".
  std::size_t at = stat.rfind(')');
  for (int field = 0; field < 18 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return "its threads could not be counted";
  if (std::strtol(stat.c_str() + at + 1, nullptr, 10) != 1) return "a thread was started before it confined itself";
  return "";
#endif
}

}  // namespace

std::string applyResourceLimits(const ReaderConfinement& confinement) {
  std::string failures;
  const auto limit = [&](int resource, rlim_t soft, rlim_t hard, const char* what) {
    const rlimit value{soft, hard};
    if (::setrlimit(resource, &value) != 0) failures += (failures.empty() ? "" : "; ") + errnoText(what);
  };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (confinement.memoryBytes > 0) limit(RLIMIT_AS, confinement.memoryBytes, confinement.memoryBytes, "RLIMIT_AS");
#endif
  if (confinement.cpuSeconds > 0) {
    const auto seconds = static_cast<rlim_t>(confinement.cpuSeconds);
    limit(RLIMIT_CPU, seconds, seconds + 1, "RLIMIT_CPU");
  }
  limit(RLIMIT_CORE, 0, 0, "RLIMIT_CORE");
  limit(RLIMIT_FSIZE, 0, 0, "RLIMIT_FSIZE");
  return failures;
}

std::string giveUpAccess() {
  if (std::string problem = aloneInTheProcess(); !problem.empty()) return problem;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errnoText("no_new_privs");
  try {
    const UniqueFd ruleset = buildSystemOnlyRuleset();
    if (ruleset && ::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
      return errnoText("landlock_restrict_self");
    }
  } catch (const std::system_error& error) {
    return std::string("Landlock: ") + error.what();
  }
  const std::vector<sock_filter> program = filterProgram();
  const sock_fprog filter{static_cast<unsigned short>(program.size()), const_cast<sock_filter*>(program.data())};
  // For every thread of the process (the sanitizers run one of their own).
  const long failed = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter);
  if (failed < 0) return errnoText("seccomp");
  if (failed > 0) return "seccomp: thread " + std::to_string(failed) + " could not take the filter";
  return "";
}

}  // namespace bv
