/*
 * Debug-only main-thread check: claimMainThread stores the calling thread's id in one process-wide
 * atomic, and assertOnMainThread compares the current thread against it. On a mismatch it logs the
 * caller's function, file and line, then aborts.
 */
#include "core/concurrency/main_thread.h"

#ifndef NDEBUG

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/log/log.h"

namespace bv {

namespace {

std::atomic<std::thread::id>& mainThread() {
  static std::atomic<std::thread::id> id;
  return id;
}

}  // namespace

void claimMainThread() { mainThread().store(std::this_thread::get_id()); }

void assertOnMainThread(std::source_location where) {
  const std::thread::id owner = mainThread().load();
  // A default id means no thread has claimed the role yet, so any thread passes.
  if (owner == std::thread::id() || owner == std::this_thread::get_id()) return;
  log::error(log::domain::core, std::string(where.function_name()) + " (" + where.file_name() + ":" +
                                    std::to_string(where.line()) +
                                    ") is main-thread only and ran on another thread; stopping");
  std::abort();
}

}  // namespace bv

#endif
