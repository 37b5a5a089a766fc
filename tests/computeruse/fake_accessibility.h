/*
 * Test doubles for the accessibility layer. FakeElement answers every reader from fields the test
 * sets. Role, subrole and role description are returned without counting, while every other
 * attribute read and each childCount bump contentReads, and each childAt bumps childrenAsked, so a
 * test can check how much of an element was read. FakeAccessibilityService hands out the same
 * application element for any process id.
 */
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "computeruse/accessible_element.h"

namespace bv::test {

// An element with the attributes a test gives it. It counts which readers
// were used beyond the three that decide whether it is secret.
struct FakeElement : AccessibleApplication {
  std::optional<std::string> roleText;
  std::optional<std::string> subroleText;
  std::optional<std::string> roleDescriptionText;
  std::optional<std::string> titleText;
  std::optional<std::string> labelText;
  std::optional<std::string> valueText;
  std::optional<bool> enabledFlag;
  std::optional<bool> focusedFlag;
  std::optional<AXRect> frameRect;
  std::vector<std::string> actionNames;
  std::vector<std::shared_ptr<FakeElement>> children;
  std::shared_ptr<FakeElement> focusedChild;
  // Returned by firstWindow, while focusedChild is returned by focusedWindow.
  std::shared_ptr<FakeElement> first;
  // How many children it says it has, when not those it holds; the others
  // cannot be read.
  std::optional<std::int64_t> claimedChildren;
  // Counts reads of title, label, value, enabled, focused, frame and actions, plus calls to
  // childCount.
  int contentReads = 0;
  std::int64_t childrenAsked = 0;

  // Only the role and children are set; every other attribute stays absent until the test fills it
  // in.
  static std::shared_ptr<FakeElement> make(std::string role, std::vector<std::shared_ptr<FakeElement>> kids = {}) {
    auto e = std::make_shared<FakeElement>();
    e->roleText = std::move(role);
    e->children = std::move(kids);
    return e;
  }

  std::optional<std::string> role() override { return roleText; }
  std::optional<std::string> subrole() override { return subroleText; }
  std::optional<std::string> roleDescription() override { return roleDescriptionText; }
  std::optional<std::string> title() override { return read(titleText); }
  std::optional<std::string> label() override { return read(labelText); }
  std::optional<std::string> value() override { return read(valueText); }
  std::optional<bool> enabled() override { return read(enabledFlag); }
  std::optional<bool> focused() override { return read(focusedFlag); }
  std::optional<AXRect> frame() override { return read(frameRect); }
  std::vector<std::string> actions() override { return read(actionNames); }
  std::int64_t childCount() override {
    ++contentReads;
    // If claimedChildren is 5 while two children are held, this returns 5, and childAt gives
    // nullptr for indexes 2 to 4.
    return claimedChildren.value_or(static_cast<std::int64_t>(children.size()));
  }
  std::shared_ptr<AccessibleElement> childAt(std::int64_t index) override {
    ++childrenAsked;
    // Asking past the held children returns nullptr instead of throwing, and the ask is still
    // counted.
    if (index >= static_cast<std::int64_t>(children.size())) return nullptr;
    return children.at(static_cast<std::size_t>(index));
  }
  std::shared_ptr<AccessibleElement> focusedWindow() override { return focusedChild; }
  std::shared_ptr<AccessibleElement> firstWindow() override { return first; }

 private:
  // Returns a copy of the field and counts the read.
  template <class T>
  T read(const T& value) {
    ++contentReads;
    return value;
  }
};

// A service with one application per process id and a trust switch.
struct FakeAccessibilityService : AccessibilityService {
  // Atomic, so a test can flip trust while other threads are calling isTrusted.
  std::atomic<bool> trusted{true};
  std::vector<RunningAppChoice> apps;
  // The one application returned for every pid; applicationCalls counts how often it was asked
  // for.
  std::shared_ptr<FakeElement> app = FakeElement::make("application");
  std::atomic<int> applicationCalls{0};

  // The stop tokens are ignored, so these calls return at once.
  bool isTrusted(std::stop_token) override { return trusted; }
  std::vector<RunningAppChoice> runningApplications(std::stop_token) override { return apps; }
  std::shared_ptr<AccessibleApplication> application(std::int32_t, std::stop_token) override {
    ++applicationCalls;
    return app;
  }
};

}  // namespace bv::test
