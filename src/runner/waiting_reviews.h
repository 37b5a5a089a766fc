#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "api/records/input_request_records.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/run_then_deliver.h"

namespace bv {

// The weekly reviews waiting for evidence, as the newest load found them.
// Loads may overlap (the sheet opens, the window comes forward): an older
// load that ends later does not replace what a newer one found. Main thread;
// the loads run off it. Its owner holds it: make it with create().
class WaitingReviews : public std::enable_shared_from_this<WaitingReviews> {
 public:
  // The runs of the workspace server; blocking, throws on failure.
  using Fetch = std::function<std::vector<InputRequestItem>(std::stop_token)>;

  static std::shared_ptr<WaitingReviews> create(MainQueue& queue);
  WaitingReviews(const WaitingReviews&) = delete;
  WaitingReviews& operator=(const WaitingReviews&) = delete;

  Observable<std::vector<InputRequestItem>>& list() { return list_; }
  // True when the newest load failed: the empty list then does not mean
  // that no run waits.
  Observable<bool>& loadFailed() { return loadFailed_; }

  // Loads anew with `fetch` on `where`; a failed load lists none and calls
  // `failed` with its failure after saying so, one that worked calls
  // `loaded` once listed.
  void load(const OffMainThread& where, Fetch fetch, std::function<void(const std::exception_ptr&)> failed = {},
            std::function<void()> loaded = {});
  // Lists none; a load under way does not bring them back.
  void forget();

 private:
  explicit WaitingReviews(MainQueue& queue);

  Observable<std::vector<InputRequestItem>> list_;
  Observable<bool> loadFailed_;
  LatestOnly loads_;
};

}  // namespace bv
