#include "evidence/reader_program/reader_endings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace bv {

namespace {

[[noreturn]] void outOfMemory() { endWith(ReaderExit::outOfMemory); }

void onCpuLimit(int) { endWith(ReaderExit::overTime); }

// The C libraries that abort on a failed allocation (poppler's "Out of
// memory", GLib's g_malloc) leave the allocator's ENOMEM in errno; any other
// abort goes on to end the process with SIGABRT, which the app reports as a
// damaged file.
void onAbort(int) {
  if (errno == ENOMEM) endWith(ReaderExit::outOfMemory);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// What the sanitizer's death callback, which takes no argument, compares:
// the resident-size limit and the process's own statm, opened before the
// reader gives up its files. Set once before any decoding.
std::uint64_t residentLimit = 0;
int residentSizeFile = -1;

// The sanitizer ends the process for its resident-size limit and for the
// faults it finds alike: the resident size tells which. (Not the peak from
// getrusage: it starts at the size of the process that started the reader.)
void onSanitizerDeath() {
  char text[128];
  const ssize_t n = ::pread(residentSizeFile, text, sizeof text - 1, 0);
  if (residentLimit == 0 || n <= 0) return;
  text[n] = '\0';
  char* end = nullptr;
  std::strtoull(text, &end, 10);  // the whole size, then the resident pages
  const std::uint64_t resident = std::strtoull(end, nullptr, 10) * static_cast<std::uint64_t>(::getpagesize());
  if (resident >= (residentLimit >> 20 << 20)) endWith(ReaderExit::outOfMemory);
}
#endif

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void endByCause([[maybe_unused]] std::uint64_t memoryBytes) {
  std::set_new_handler(outOfMemory);
  handle(SIGXCPU, onCpuLimit);
  handle(SIGABRT, onAbort);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  residentLimit = memoryBytes;
  residentSizeFile = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  __sanitizer_set_death_callback(onSanitizerDeath);
#endif
}

void endWith(ReaderExit exit) { ::_exit(static_cast<int>(exit)); }

}  // namespace bv
