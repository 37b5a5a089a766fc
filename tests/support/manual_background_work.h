#pragma once

#include <stop_token>
#include <vector>

#include "core/concurrency/background_work.h"
#include "core/concurrency/cancelled.h"

namespace bv::test {

// Keeps the jobs until the test runs them, on the test's own thread.
class ManualBackgroundWork final : public BackgroundWork {
 public:
  // Run each job as soon as it is handed over.
  bool immediate = false;
  std::vector<Job> jobs;

  void run(Job job) override {
    if (immediate) {
      runOne(job);
      return;
    }
    jobs.push_back(std::move(job));
  }
  void runAll() {
    auto pending = std::move(jobs);
    jobs.clear();
    for (auto& job : pending) runOne(job);
  }

 private:
  static void runOne(const Job& job) {
    std::stop_source stop;
    try {
      job(stop.get_token());
    } catch (const Cancelled&) {
    }
  }
};

}  // namespace bv::test
