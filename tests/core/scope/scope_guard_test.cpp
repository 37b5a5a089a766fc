/*
 * Tests a guard that runs its callable when its scope ends, whether the block returns or throws,
 * unless it was dismissed first, and checks that nested guards run in reverse order of
 * construction.
 */
#include "core/scope/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace bv {
namespace {

TEST(ScopeGuard, RunsOnEveryWayOutUnlessDismissed) {
  struct Case {
    const char* name;
    bool dismiss;
    bool fail;
    std::string expected;
  };
  // Each case expects "undo " in the trace only when the guard was not dismissed; the exception is
  // caught inside the loop, so every case runs.
  for (const Case& c : {Case{"returns", false, false, "work undo "}, Case{"throws", false, true, "work undo "},
                        Case{"dismissed", true, false, "work "}, Case{"dismissed, then throws", true, true, "work "}}) {
    SCOPED_TRACE(c.name);
    std::string trace;
    try {
      ScopeGuard undo([&] { trace += "undo "; });
      trace += "work ";
      if (c.dismiss) undo.dismiss();
      if (c.fail) throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(trace, c.expected);
  }
}

TEST(ScopeGuard, GuardsUndoInReverseOrder) {
  std::string trace;
  {
    ScopeGuard first([&] { trace += "1"; });
    ScopeGuard second([&] { trace += "2"; });
  }
  EXPECT_EQ(trace, "21");
}

}  // namespace
}  // namespace bv
