// What the user waits for at a start with many files waiting for review:
// the main thread's time from the restore until the review window shows
// them (the kept file is read off the main thread, and not counted). The
// time must grow with the number of items, not its square (the reported
// BigO must be N): 10,000 waiting items within a second. Runs GTK on an X
// server of its own (Xvfb).
#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <time.h>

#include <cstdlib>

#include "core/settings/defaults.h"
#include "evidence/evidence_review_store.h"
#include "evidence/local_evidence_center.h"
#include "evidence/views/evidence_review_window.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "support/gui/gui_session.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"
#include "waiting_items_file.h"

namespace bv {
namespace {

void settle() {
  while (gtk_events_pending()) gtk_main_iteration_do(false);
}

double threadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// GTK on a display of its own, for the whole program.
GLibMainQueue& toolkit() {
  static test::GuiSession* session = [] {
    auto* made = new test::GuiSession();
    for (const auto& [name, value] : made->environment()) ::setenv(name.c_str(), value.c_str(), 1);
    return made;
  }();
  (void)session;
  static GLibMainQueue* queue = [] {
    int argc = 0;
    char** argv = nullptr;
    if (!gtk_init_check(&argc, &argv)) std::abort();
    Gtk::Main::init_gtkmm_internals();
    return new GLibMainQueue();
  }();
  return *queue;
}

void BM_StartWithWaitingItems(benchmark::State& state) {
  GLibMainQueue& queue = toolkit();
  test::TempDir dir;
  Defaults defaults(dir.path() / "defaults.json");
  {
    // The toolkit's first window loads its themes and fonts: not the items' cost.
    auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
    GtkEvidenceReviewWindow first(*center);
    first.show();
    settle();
  }
  settle();
  const auto file = dir.path() / "Brivanta" / EvidenceReviewStore::kFileName;
  {
    ManualMainQueue writing;
    writeWaitingItems(writing, file, state.range(0));
  }
  for (auto _ : state) {
    auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
    center->setWindowFactory([](LocalEvidenceCenter& c) { return std::make_unique<GtkEvidenceReviewWindow>(c); });
    double mainThread = 0;
    const double begun = threadSeconds();
    // Gone at the end of the round: the next round's store takes its items over.
    center->restore(std::make_shared<EvidenceReviewStore>(queue, file));
    while (!center->restored()) g_main_context_iteration(nullptr, true);
    settle();
    mainThread = threadSeconds() - begun;
    state.SetIterationTime(mainThread);
    if (center->outcomes().entries().get().size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("not every item came back");
    }
    center.reset();
    settle();
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_StartWithWaitingItems)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

}  // namespace
}  // namespace bv
