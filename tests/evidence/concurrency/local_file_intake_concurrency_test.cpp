/*
 * Checks that the local file intake caps parallel reads. Six files are enqueued, and a fake reader
 * holds each reading at a shared gate while counting how many run at once. While two readings are
 * held, the test inspects the pending count, per-file states and status text. It then opens the
 * gate and expects all six items in the evidence center, with the peak equal to the intake's
 * limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "evidence/evidence_fakes.h"
#include "evidence/local_file_intake.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using test::eventually;

// A gate the fake reader waits at, counting the readings under way.
struct ReadGate {
  std::mutex mutex;
  std::condition_variable changed;
  // running counts readers inside the gate, and most keeps its highest value, so the peak can be
  // compared with kMaxConcurrentReads.
  int running = 0;
  int most = 0;
  bool open = false;
};

TEST(IntakeQueue, FilesDroppedTogetherAreReadAFewAtATime) {
  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
  auto gate = std::make_shared<ReadGate>();
  auto intake = LocalFileIntake::create(queue, center, [gate](const std::filesystem::path& file, std::stop_token) {
    std::unique_lock lock(gate->mutex);
    gate->most = std::max(gate->most, ++gate->running);
    gate->changed.notify_all();
    // Each reading blocks here until the test sets open, keeping its read slot busy so no further
    // file can start.
    gate->changed.wait(lock, [&] { return gate->open; });
    --gate->running;
    EvidenceField row{"Visitors", "5", "count", "2026-03-01T09:15:00Z"};
    return std::optional<ReadEvidenceFile>(
        ReadEvidenceFile{LocalEvidenceItem::make(LocalEvidenceSourceKind::text, file.filename().string(), {row})});
  });
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 6; ++i) files.push_back(dir.path() / ("f" + std::to_string(i) + ".txt"));
  intake->enqueue(files);
  {
    std::unique_lock lock(gate->mutex);
    // Holds until two readings are in flight; the states checked below expect exactly two reading
    // and four waiting.
    gate->changed.wait(lock, [&] { return gate->running == 2; });
  }
  // Nothing else starts before a reading ends, which the main queue learns of.
  queue.drain();
  EXPECT_EQ(intake->pending(), 6u);
  // The list says which are read and which wait their turn.
  std::vector<FileOutcome::State> states;
  for (const auto& outcome : center->outcomes().entries().get()) states.push_back(outcome.state);
  using State = FileOutcome::State;
  EXPECT_EQ(states, (std::vector<State>{State::reading, State::reading, State::waiting, State::waiting, State::waiting,
                                        State::waiting}));
  EXPECT_EQ(intake->status().get(), "Reading 6 files\xE2\x80\xA6");
  {
    std::lock_guard lock(gate->mutex);
    // open is set under the mutex, so a reader about to wait cannot miss the change and sleep
    // forever.
    gate->open = true;
  }
  gate->changed.notify_all();
  ASSERT_TRUE(eventually(queue, [&] { return center->queue().get().size() == 6; }));
  EXPECT_EQ(gate->most, static_cast<int>(LocalFileIntake::kMaxConcurrentReads));
  EXPECT_EQ(intake->pending(), 0u);
}

}  // namespace
}  // namespace bv
