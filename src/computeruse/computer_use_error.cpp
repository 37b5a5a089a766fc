/*
 * Builds the what() text of a ComputerUseError from its case. The case's name comes from a fixed
 * table and goes through caseDescription. Only elementNotFound and actionFailed add their payload
 * to it; every other case drops any payload it is given.
 */
#include "computeruse/computer_use_error.h"

#include <string_view>
#include <utility>

#include "core/errors/case_description.h"

namespace bv {

namespace {

constexpr std::pair<ComputerUseError::Case, std::string_view> kCaseNames[] = {
    {ComputerUseError::Case::elementNotFound, "elementNotFound"},
    {ComputerUseError::Case::actionFailed, "actionFailed"},
    {ComputerUseError::Case::accessibilityNotTrusted, "accessibilityNotTrusted"},
    {ComputerUseError::Case::disarmed, "disarmed"},
    {ComputerUseError::Case::sessionLocked, "sessionLocked"},
    {ComputerUseError::Case::targetMismatch, "targetMismatch"},
    {ComputerUseError::Case::stepLimitReached, "stepLimitReached"},
    {ComputerUseError::Case::idleTimeout, "idleTimeout"},
    {ComputerUseError::Case::coordinateOutOfBounds, "coordinateOutOfBounds"},
    {ComputerUseError::Case::secureFieldBlocked, "secureFieldBlocked"},
};

bool carriesText(ComputerUseError::Case kind) {
  return kind == ComputerUseError::Case::elementNotFound || kind == ComputerUseError::Case::actionFailed;
}

std::string describe(ComputerUseError::Case kind, const std::string& payload) {
  for (const auto& [k, name] : kCaseNames) {
    if (k == kind) return carriesText(kind) ? caseDescription(name, {payload}) : caseDescription(name);
  }
  // The table lists each of Case's ten enumerators, so this is reached only for a value outside
  // the enum.
  return "unknown";
}

}  // namespace

// The payload is cleared for kinds that carry none, so two such errors of the same kind compare
// equal whatever text was passed.
ComputerUseError::ComputerUseError(Case kind, std::string payload)
    : std::runtime_error(describe(kind, carriesText(kind) ? payload : std::string())),
      case_(kind),
      payload_(carriesText(kind) ? std::move(payload) : std::string()) {}

}  // namespace bv
