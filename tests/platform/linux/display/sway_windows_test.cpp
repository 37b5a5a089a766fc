#include "platform/linux/display/sway_windows.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// A tree as sway answers it, cut to what is read: two outputs; on the first
// a shown workspace (tiled, tabbed and floating windows of two programs)
// and one not shown; on the second a container filling the screen. Shown
// workspaces carry a full-screen mode of their own.
constexpr const char* kTree = R"({"type":"root","id":1,"nodes":[{"type":"output","id":2,"nodes":[
  {"type":"workspace","id":3,"name":"1","fullscreen_mode":1,"nodes":[
    {"type":"con","id":10,"name":"Settings","pid":42,"visible":true,"focused":true,"fullscreen_mode":0,"nodes":[]},
    {"type":"con","id":11,"layout":"tabbed","fullscreen_mode":0,"nodes":[
      {"type":"con","id":12,"name":"Review local evidence","pid":42,"visible":false,"nodes":[]},
      {"type":"con","id":13,"name":"Sheet","pid":7,"visible":true,"nodes":[]}]}],
   "floating_nodes":[{"type":"floating_con","id":14,"name":"Quick Capture","pid":42,"visible":true,"nodes":[]}]},
  {"type":"workspace","id":4,"name":"2","fullscreen_mode":1,"nodes":[
    {"type":"con","id":20,"name":"Brivanta","pid":42,"visible":false,"nodes":[]},
    {"type":"con","id":21,"name":"Notes","pid":7,"visible":false,"nodes":[]}],
   "floating_nodes":[{"type":"floating_con","id":22,"name":"Brivanta Computer Use","pid":42,"visible":false}]}]},
 {"type":"output","id":5,"nodes":[{"type":"workspace","id":6,"name":"3","fullscreen_mode":1,"nodes":[
    {"type":"con","id":30,"layout":"splitv","fullscreen_mode":1,"nodes":[
      {"type":"con","id":31,"name":"Brivanta","pid":42,"visible":true,"fullscreen_mode":0,"nodes":[]},
      {"type":"con","id":32,"name":"Other","pid":7,"visible":true,"nodes":[]}]}]}]}]})";

TEST(SwayWindows, OnlyThisProcesssWindowsAreReadWithWhereTheyStand) {
  const auto windows = swayWindowsOf(kTree, 42);
  ASSERT_TRUE(windows);
  const std::vector<SwayWindow> expected = {
      {10, "Settings", true, false, true},
      {12, "Review local evidence", false, false, false},
      {14, "Quick Capture", true, false, false},
      {20, "Brivanta", false, false, false},
      {22, "Brivanta Computer Use", false, false, false},
      // Inside a container that fills the screen.
      {31, "Brivanta", true, true, false},
  };
  EXPECT_EQ(*windows, expected);
  EXPECT_EQ(swayWindowsOf(kTree, 7)->size(), 3u);
  // An answer that can't be read says nothing of them.
  EXPECT_EQ(swayWindowsOf(R"({"nodes":[)", 42), std::nullopt);
}

// Windows on no output stay mapped (and are made opaque again when sway
// made them see-through); windows on the screen stay see-through when sway
// made them so; the rest (one that fills the screen, one the user made
// translucent, every one when sway's answer wasn't read, and any sharing a
// title with those) are unmapped.
TEST(SwayWindows, WhatStaysMappedIsWhatSwayLeftOutOfThePicture) {
  const auto windows = *swayWindowsOf(kTree, 42);
  struct Case {
    const char* name;
    std::optional<std::set<long long>> madeSeeThrough;
    std::set<std::string> leftInPlace;
    std::vector<long long> seeThrough;
    std::optional<long long> keyboard;
  };
  const std::set<std::string> outOfSight = {"Review local evidence", "Brivanta Computer Use"};
  const Case cases[] = {
      {"every one made see-through",
       std::set<long long>{10, 12, 14, 20, 22},
       {"Settings", "Quick Capture", "Review local evidence", "Brivanta Computer Use"},
       {10, 12, 14, 20, 22},
       10},
      {"the one with the keyboard and one out of sight translucent",
       std::set<long long>{14, 20, 22},
       {"Quick Capture", "Review local evidence", "Brivanta Computer Use"},
       {14, 20, 22},
       std::nullopt},
      {"sway's answer not read", std::nullopt, outOfSight, {10, 12, 14, 20, 22}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto plan = swayAsidePlan(windows, c.madeSeeThrough);
    EXPECT_EQ(plan.leftInPlace, c.leftInPlace) << c.name;
    EXPECT_EQ(plan.seeThrough, c.seeThrough) << c.name;
    EXPECT_EQ(plan.keyboard, c.keyboard) << c.name;
  }
  // A see-through window whose title another, unmapped one shares goes
  // with it, and so does the keyboard.
  auto twins = windows;
  twins[0].title = "Brivanta";
  const auto plan = swayAsidePlan(twins, std::set<long long>{10, 12, 14, 20, 22});
  EXPECT_FALSE(plan.leftInPlace.contains("Brivanta"));
  EXPECT_EQ(plan.keyboard, std::nullopt);
}

}  // namespace
}  // namespace bv
