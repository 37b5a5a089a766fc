#pragma once

#include <cstdint>

#include "evidence/reader_exit.h"

namespace bv {

// Makes the reader end with the exit status of its cause (see reader_exit.h)
// where the cause is known inside it: a C++ allocation that fails, an abort
// right after an allocation failed (poppler and GLib abort then), its
// processor time running out, and in sanitized builds the sanitizer ending
// it at the resident-size limit the app set (`memoryBytes`). Called once,
// before anything is decoded.
void endByCause(std::uint64_t memoryBytes);

// Ends the process at once with `exit`, without running exit handlers.
[[noreturn]] void endWith(ReaderExit exit);

}  // namespace bv
