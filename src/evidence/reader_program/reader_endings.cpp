#include "evidence/reader_program/reader_endings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace bv {

namespace {

[[noreturn]] void outOfMemory() { endWith(ReaderExit::outOfMemory); }

void onCpuLimit(int) { endWith(ReaderExit::overTime); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// What the sanitizer's death callback, which takes no argument, compares:
// the resident-size limit and the process's own status, opened before the
// reader gives up its files. Set once before any decoding.
std::uint64_t residentLimit = 0;
int statusFile = -1;

// Whether the resident size ever reached the limit. The peak of this
// program's own memory (VmHWM, which starts again at exec; not getrusage's,
// which starts at the size of the process that started the reader): by the
// time the sanitizer's monitor has ended the process for its limit, the
// decoder may already have freed what took it there.
bool residentAtLimit() {
  char text[4096];
  const ssize_t n = ::pread(statusFile, text, sizeof text - 1, 0);
  if (residentLimit == 0 || n <= 0) return false;
  text[n] = '\0';
  const char* peak = std::strstr(text, "VmHWM:");
  if (!peak) return false;
  const std::uint64_t kilobytes = std::strtoull(peak + 6, nullptr, 10);
  return kilobytes * 1024 >= (residentLimit >> 20 << 20);
}

void onSanitizerDeath() {
  if (residentAtLimit()) endWith(ReaderExit::outOfMemory);
}
#else
bool residentAtLimit() { return false; }
#endif

// The C libraries that abort on a failed allocation (poppler's "Out of
// memory", GLib's g_malloc) leave the allocator's ENOMEM in errno, unless
// their message's write changed it; in a sanitized reader the peak resident
// size then shows the limit was reached. Any other abort goes on to end the
// process with SIGABRT, which the app reports as a damaged file.
void onAbort(int) {
  if (errno == ENOMEM || residentAtLimit()) endWith(ReaderExit::outOfMemory);
}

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
  statusFile = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  __sanitizer_set_death_callback(onSanitizerDeath);
#endif
}

void endWith(ReaderExit exit) { ::_exit(static_cast<int>(exit)); }

}  // namespace bv
