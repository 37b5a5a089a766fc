/*
 * Builds the three relay failure kinds through named factories. Each goes through one private
 * constructor, which composes what() from the case name before it stores the case and the message.
 */
#include "runner/executor_relay_error.h"

#include <utility>

#include "core/errors/case_description.h"

namespace bv {

namespace {

// Only remote puts its message into the text, wrapped in double quotes; notLoopback leaves the
// switch and shares the fallback return below.
std::string describe(ExecutorRelayError::Case kind, const std::string& message) {
  switch (kind) {
    case ExecutorRelayError::Case::remote: return caseDescription("remote", {"\"" + message + "\""});
    case ExecutorRelayError::Case::notLoopback: break;
    case ExecutorRelayError::Case::badResponse: return caseDescription("badResponse");
  }
  return caseDescription("notLoopback");
}

}  // namespace

ExecutorRelayError::ExecutorRelayError(Case kind, std::string message)
    : std::runtime_error(describe(kind, message)), case_(kind), message_(std::move(message)) {}

ExecutorRelayError ExecutorRelayError::remote(std::string message) {
  return ExecutorRelayError(Case::remote, std::move(message));
}

ExecutorRelayError ExecutorRelayError::notLoopback() { return ExecutorRelayError(Case::notLoopback, {}); }

ExecutorRelayError ExecutorRelayError::badResponse() { return ExecutorRelayError(Case::badResponse, {}); }

}  // namespace bv
