/*
 * Builds StepError values through one private constructor whose what() text comes from the case
 * name plus the payload that case carries: the encoded error body, or the tool or detail text.
 */
#include "runner/step_error.h"

#include <utility>

#include "core/errors/case_description.h"
#include "core/json/write.h"

namespace bv {

namespace {

// commitRejected writes its body as JSON, or none when absent; unsupportedTool and invalidResponse
// add their text; the remaining cases fall through to the bare case name.
std::string describe(StepError::Case kind, const std::optional<ErrorBody>& body, const std::string& text) {
  const std::string_view name = caseName(kind);
  switch (kind) {
    case StepError::Case::commitRejected:
      return caseDescription(name, {body ? json::write(encode(*body)) : std::string("none")});
    case StepError::Case::unsupportedTool:
    case StepError::Case::invalidResponse: return caseDescription(name, {text});
    case StepError::Case::stopped:
    case StepError::Case::staleAttempt:
    case StepError::Case::transportFailed: break;
  }
  return caseDescription(name);
}

}  // namespace

// describe reads the parameters before body and text are moved into the members, since the base
// class initializes first.
StepError::StepError(Case kind, std::optional<ErrorBody> body, std::string text)
    : std::runtime_error(describe(kind, body, text)), case_(kind), body_(std::move(body)), text_(std::move(text)) {}

StepError StepError::commitRejected(ErrorBody body) { return StepError(Case::commitRejected, std::move(body), {}); }
StepError StepError::unsupportedTool(std::string tool) { return StepError(Case::unsupportedTool, {}, std::move(tool)); }
StepError StepError::invalidResponse(std::string detail) {
  return StepError(Case::invalidResponse, {}, std::move(detail));
}
StepError StepError::stopped() { return StepError(Case::stopped, {}, {}); }
StepError StepError::staleAttempt() { return StepError(Case::staleAttempt, {}, {}); }
StepError StepError::transportFailed() { return StepError(Case::transportFailed, {}, {}); }

std::string_view caseName(StepError::Case kind) {
  switch (kind) {
    case StepError::Case::commitRejected: return "commitRejected";
    case StepError::Case::unsupportedTool: return "unsupportedTool";
    case StepError::Case::invalidResponse: return "invalidResponse";
    case StepError::Case::stopped: return "stopped";
    case StepError::Case::staleAttempt: return "staleAttempt";
    case StepError::Case::transportFailed: return "transportFailed";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

}  // namespace bv
