#pragma once

#include <stdexcept>
#include <string>

namespace bv {

// The computer-use session's failures. They carry no user-facing sentence:
// what() is the case name (with its payload, where it has one), which the
// panel shows after "Observe failed: " or "Arm failed: ".
class ComputerUseError : public std::runtime_error {
 public:
  enum class Case {
    elementNotFound,
    actionFailed,
    accessibilityNotTrusted,
    disarmed,
    sessionLocked,
    targetMismatch,
    stepLimitReached,
    idleTimeout,
    coordinateOutOfBounds,
    secureFieldBlocked,
  };

  explicit ComputerUseError(Case kind, std::string payload = {});

  static ComputerUseError elementNotFound(std::string what) {
    return ComputerUseError(Case::elementNotFound, std::move(what));
  }
  static ComputerUseError actionFailed(std::string what) {
    return ComputerUseError(Case::actionFailed, std::move(what));
  }

  Case kind() const { return case_; }
  // elementNotFound and actionFailed only.
  const std::string& payload() const { return payload_; }

  friend bool operator==(const ComputerUseError& a, const ComputerUseError& b) {
    return a.case_ == b.case_ && a.payload_ == b.payload_;
  }

 private:
  Case case_;
  std::string payload_;
};

}  // namespace bv
