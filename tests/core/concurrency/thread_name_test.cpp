/*
 * Checks that every helper that starts threads gives them the requested name, and that a name
 * longer than the limit is cut rather than refused. The kHelpers table pairs each helper's label
 * with a callable that runs a job on a thread of the given name and returns only after the job has
 * finished. nameSeen runs a job that records thisThreadName() from inside the thread and returns
 * what it saw. The second test uses only the first table entry.
 */
#include "core/concurrency/thread_name.h"

#include <gtest/gtest.h>

#include <functional>
#include <stop_token>
#include <string>

#include "core/concurrency/background_work.h"
#include "core/concurrency/serial_queue.h"
#include "core/concurrency/task_group.h"
#include "core/concurrency/worker_thread.h"
#include "core/log/log.h"

namespace bv {
namespace {

using Job = std::function<void(std::stop_token)>;

// Each starts `job` on a thread named `name` and returns once it has run.
const struct {
  const char* helper;
  std::function<void(const std::string& name, Job job)> run;
} kHelpers[] = {
    {"WorkerThread", [](const std::string& name, Job job) { WorkerThread(name, std::move(job)).join(); }},
    {"WorkerThread::after",
     [](const std::string& name, Job job) {
       // The earlier thread carries a different name, so "bv-test-name" can only come from the
       // thread started after it.
       WorkerThread::after(WorkerThread("bv-earlier", [](std::stop_token) {}), name, std::move(job)).join();
     }},
    {"ThreadedBackgroundWork",
     [](const std::string& name, Job job) { ThreadedBackgroundWork(name).run(std::move(job)); }},
    {"SerialQueue",
     [](const std::string& name, Job job) { SerialQueue(log::domain::app, "naming", name).run(std::move(job)); }},
    {"TaskGroup",
     [](const std::string& name, Job job) {
       TaskGroup group(name);
       group.spawn(std::move(job));
       // Waiting keeps the table's rule that run returns only after the job has run; otherwise
       // nameSeen could read the captured string before it was set.
       group.wait();
     }},
};

std::string nameSeen(const std::function<void(const std::string&, Job)>& run, const std::string& name) {
  std::string seen;
  // seen is captured by reference, which works only because every helper returns after the job has
  // written it.
  run(name, [&](std::stop_token) { seen = thisThreadName(); });
  return seen;
}

TEST(ThreadName, EveryHelperNamesTheThreadsItStarts) {
  for (const auto& helper : kHelpers) EXPECT_EQ(nameSeen(helper.run, "bv-test-name"), "bv-test-name") << helper.helper;
}

TEST(ThreadName, ANameLongerThanTheKernelKeepsIsCutNotRefused) {
  // Names of up to 15 characters stay whole; longer ones keep their first 15, e.g.
  // "bv-sixteen-chars" (16) loses its final "s".
  const struct {
    const char* given;
    const char* kept;
  } cases[] = {
      {"bv-fifteen-char", "bv-fifteen-char"},
      {"bv-sixteen-chars", "bv-sixteen-char"},
      {"bv-a-much-longer-name-than-fits", "bv-a-much-longe"},
  };
  for (const auto& c : cases) EXPECT_EQ(nameSeen(kHelpers[0].run, c.given), c.kept) << c.given;
}

}  // namespace
}  // namespace bv
