#include "platform/linux/glib/context_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/concurrency/thread_name.h"

namespace bv {
namespace {

TEST(ContextThread, RunsCallsOnANamedThreadOfItsOwn) {
  glib::ContextThread thread("bv-test-bus");
  std::string name;
  std::thread::id id;
  thread.invoke([&] {
    name = thisThreadName();
    id = std::this_thread::get_id();
  });
  EXPECT_EQ(name, "bv-test-bus");
  EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace bv
