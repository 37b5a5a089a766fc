#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "support/gui/gui_session.h"

namespace bv::test {

// An X server and session bus of the test's own, with the accessibility
// bus's launcher on it (which starts the accessibility bus and registry).
// The test process itself talks to that session bus.
class AccessibilitySession {
 public:
  AccessibilitySession();
  ~AccessibilitySession();

  GuiSession& gui() { return gui_; }
  // Switches the accessibility bus on or off, as a screen reader does.
  void setEnabled(bool enabled);
  // The environment of a program that shows accessible windows there.
  std::map<std::string, std::string> environment() const;
  // Starts a target window program with `args`; its process id.
  pid_t startTarget(const std::vector<std::string>& args);

 private:
  GuiSession gui_;
  std::unique_ptr<ChildProcess> launcher_;
  std::vector<std::unique_ptr<ChildProcess>> targets_;
  std::string previousBus_;
};

// Whether the machine has what the session needs; the reason when not.
std::string accessibilityUnavailableReason();

}  // namespace bv::test
