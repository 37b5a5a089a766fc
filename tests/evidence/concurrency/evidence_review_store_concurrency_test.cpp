#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "evidence/evidence_review_store.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

// Items put and removed one after another while other threads wait for the
// writes: the file ends with every change made, in order.
TEST(EvidenceReviewStoreConcurrency, EveryChangeIsKept) {
  test::TempDir dir;
  ManualMainQueue queue;
  EvidenceReviewStore store(queue, dir.path() / "waiting.json");
  std::atomic<bool> done{false};
  std::vector<std::jthread> flushers;
  for (int i = 0; i < 2; ++i) {
    flushers.emplace_back([&] {
      while (!done) store.flush();
    });
  }
  std::vector<WaitingEvidence> items;
  for (int i = 0; i < 200; ++i) {
    items.push_back({LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "f" + std::to_string(i) + ".csv",
                                             {{"Visitors", std::to_string(i), "count", "t"}}),
                     ""});
    store.put(items.back());
    if (i % 3 == 0) {
      items.back().item.fields[0].valueText += "0";
      store.put(items.back());
    }
    if (i % 5 == 0) {
      store.remove(items.back().item.id);
      items.pop_back();
    }
  }
  store.flush();
  done = true;
  flushers.clear();
  EXPECT_EQ(store.load().items, items);
  queue.drain();
}

}  // namespace
}  // namespace bv
