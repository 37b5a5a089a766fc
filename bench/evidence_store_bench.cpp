// Restoring what waits for review at start: the kept file read, its items
// taken over and brought back into the review queue and the list of files.
// The time must grow with the number of items, not its square (the
// reported BigO must be N): 20,000 waiting items come back in well under a
// second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "core/settings/defaults.h"
#include "evidence/evidence_review_store.h"
#include "evidence/local_evidence_center.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"
#include "waiting_items_file.h"

namespace bv {
namespace {

void BM_RestoreWaitingItems(benchmark::State& state) {
  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults(dir.path() / "defaults.json");
  const auto file = dir.path() / "Brivanta" / EvidenceReviewStore::kFileName;
  writeWaitingItems(queue, file, state.range(0));
  for (auto _ : state) {
    auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
    // Gone at the end of the round: the next round's store takes its items over.
    center->restore(std::make_shared<EvidenceReviewStore>(queue, file));
    // Only the flag is looked at while the file is read: a copy of the
    // list in each turn would cost the list's length each time.
    while (!center->restored()) {
      queue.drain();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    queue.drain();
    if (center->outcomes().entries().get().size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("not every item came back");
    }
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_RestoreWaitingItems)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace bv
