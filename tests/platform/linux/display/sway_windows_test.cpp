#include "platform/linux/display/sway_windows.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// A tree as sway answers it, cut to what is read: an output's workspaces,
// one shown and one not, tiled and floating windows of two programs.
constexpr const char* kTree = R"({"type":"root","nodes":[{"type":"output","nodes":[
  {"type":"workspace","name":"1","nodes":[
    {"type":"con","name":"Settings","pid":42,"visible":true,"nodes":[]},
    {"type":"con","layout":"tabbed","nodes":[
      {"type":"con","name":"Review local evidence","pid":42,"visible":false,"nodes":[]},
      {"type":"con","name":"Sheet","pid":7,"visible":true,"nodes":[]}]}],
   "floating_nodes":[{"type":"floating_con","name":"Quick Capture","pid":42,"visible":true,"nodes":[]}]},
  {"type":"workspace","name":"2","nodes":[
    {"type":"con","name":"Brivanta","pid":42,"visible":false,"nodes":[]},
    {"type":"con","name":"Notes","pid":7,"visible":false,"nodes":[]}],
   "floating_nodes":[{"type":"floating_con","name":"Brivanta Computer Use","pid":42,"visible":false}]}]}]})";

TEST(SwayWindows, OnlyThisProcesssWindowsShownNowhereAreOutOfSight) {
  const auto out = windowsOutOfSight(kTree, 42);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (std::set<std::string>{"Brivanta", "Brivanta Computer Use", "Review local evidence"}));
  EXPECT_EQ(windowsOutOfSight(kTree, 7), (std::set<std::string>{"Notes"}));
  // An answer that can't be read says nothing of them.
  EXPECT_EQ(windowsOutOfSight(R"({"nodes":[)", 42), std::nullopt);
}

}  // namespace
}  // namespace bv
