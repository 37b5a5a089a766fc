#pragma once

#include <source_location>

namespace bv {

// Debug builds check that main-thread-only code runs where the main queue
// runs its work, as a sequence checker would. The main queue claims the
// thread: the app's queue the thread that makes it, a test's queue the thread
// that makes or drains it. Release builds check nothing.
#ifdef NDEBUG
inline void claimMainThread() {}
inline void assertOnMainThread(std::source_location = std::source_location::current()) {}
#else
void claimMainThread();
// Aborts, naming the caller, when called on another thread than the one last
// claimed. Passes before any thread has claimed the role.
void assertOnMainThread(std::source_location where = std::source_location::current());
#endif

}  // namespace bv
