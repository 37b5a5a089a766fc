#pragma once

#include <cstdint>
#include <string>

namespace bv {

// What the reader program takes on before it reads a byte of its input.
struct ReaderConfinement {
  // Address space; not applied in sanitized builds (the sanitizers reserve
  // far more), where the app bounds the resident size instead.
  std::uint64_t memoryBytes = 0;
  // Processor time: SIGXCPU past it, SIGKILL a second later.
  int cpuSeconds = 0;
};

// Limits the process's memory and processor time, and forbids core files and
// writing any file. Returns an error text, or "" when all took.
std::string applyResourceLimits(const ReaderConfinement& confinement);

// Gives up everything the reading does not need, for good and for every
// thread: no file beyond the system's own folders, no TCP, no signal or
// abstract socket outside (Landlock, as far as the kernel has it), and only
// the system calls reading needs (a seccomp allow-list): no socket by any
// route (io_uring included), no new program, no child process, no tracing,
// no namespace, and fcntl only for a descriptor's flags and copies (no
// lease, lock, owner or signal on the user's file). How many threads it may
// start is the process limit the app starts it with (a user namespace of
// its own; see evidence_reader_process.cpp). Returns an error text, or "" when all took; a kernel without
// Landlock is not an error, one that refuses the filter is, and so is a
// thread started before (Landlock would not hold for it).
std::string giveUpAccess();

}  // namespace bv
