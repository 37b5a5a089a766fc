/*
 * Stress tests for two pieces shared between threads. The first covers the quick capture outbox,
 * with adds and removes on the main thread while three threads read and flush. The second covers
 * SerialQueue, with four threads queueing jobs and flushing. They check that the outbox keeps its
 * cap and newest-first order, on disk as in memory, and that no queued job is lost.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/concurrency/serial_queue.h"
#include "core/files/read_file.h"
#include "core/json/codec.h"
#include "quickcapture/quick_capture_outbox.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

// Changes from the main thread while other threads read the list and wait
// for the writes: every change lands, in order, and the file ends whole.
TEST(QuickCaptureOutboxConcurrency, ChangesReadsAndFlushesSideBySide) {
  test::TempDir dir;
  ManualMainQueue queue;
  QuickCaptureOutbox outbox(queue, dir.path() / "outbox.json");
  std::atomic<bool> done{false};
  std::vector<std::jthread> others;
  for (int i = 0; i < 3; ++i) {
    others.emplace_back([&] {
      while (!done) {
        (void)outbox.entriesForWorkspace(std::string("acme"));
        outbox.flushPendingWrites();
      }
    });
  }
  for (int i = 0; i < 150; ++i) {
    outbox.add(QuickCaptureKind::task, "t" + std::to_string(i),
               i % 2 ? std::optional<std::string>("acme") : std::nullopt);
    // qc_none matches no entry, so these removes must change nothing while writes are in flight.
    if (i % 10 == 0) outbox.remove("qc_none");
  }
  outbox.flushPendingWrites();
  done = true;
  // Clearing the vector joins each jthread, after done has told their loops to stop.
  others.clear();
  const auto list = outbox.entries().get();
  // 150 adds run into the cap, and the newest, t149, comes first.
  ASSERT_EQ(list.size(), QuickCaptureOutbox::kMaxEntries);
  EXPECT_EQ(list.front().text, "t149");
  // The file holds the same count, so the last write is complete and parses.
  EXPECT_EQ(json::parse(readFile(dir.path() / "outbox.json")).asArray().size(), QuickCaptureOutbox::kMaxEntries);
  // Runs anything the outbox posted to the main queue before the test ends.
  queue.drain();
}

TEST(SerialQueueConcurrency, FlushWaitsForEveryEarlierJob) {
  SerialQueue serial("brivanta-evidence", "a test job", "test-queue");
  std::atomic<int> ran{0};
  std::vector<std::jthread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        serial.run([&](std::stop_token) { ++ran; });
        // Flushes mid-run from several threads at once, interleaved with the other producers'
        // jobs.
        if (i % 50 == 0) serial.flush();
      }
      serial.flush();
    });
  }
  producers.clear();
  serial.flush();
  // Four producers times 200 jobs each.
  EXPECT_EQ(ran.load(), 800);
}

}  // namespace
}  // namespace bv
