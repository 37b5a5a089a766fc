#pragma once

#include <utility>

namespace bv {

// Runs a function when the scope it guards is left, however it is left: the
// undoing of a step (a registration, a flag, a temporary file) written once
// beside the step. dismiss() keeps the step when the work that needed the
// undo has succeeded. The function must not throw.
//
//   registerThing();
//   ScopeGuard unregister([&] { unregisterThing(); });
template <class Fn>
class [[nodiscard]] ScopeGuard {
 public:
  explicit ScopeGuard(Fn fn) : fn_(std::move(fn)) {}
  ~ScopeGuard() {
    if (active_) fn_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  // The function will not run.
  void dismiss() { active_ = false; }

 private:
  Fn fn_;
  bool active_ = true;
};

}  // namespace bv
