/*
 * Builds a submit error whose what() is the case name wrapped around its text, holding the cause
 * alongside.
 */
#include "runner/capture_submit_error.h"

#include <utility>

#include "core/errors/case_description.h"

namespace bv {

namespace {

// Any case other than notClaimed is named stepFailed.
std::string_view caseName(CaptureSubmitError::Case kind) {
  return kind == CaptureSubmitError::Case::notClaimed ? "notClaimed" : "stepFailed";
}

}  // namespace

CaptureSubmitError::CaptureSubmitError(Case kind, std::string text, std::exception_ptr cause)
    : std::runtime_error(caseDescription(caseName(kind), {text})),
      case_(kind),
      text_(std::move(text)),
      cause_(std::move(cause)) {}

CaptureSubmitError CaptureSubmitError::notClaimed(std::string reason) {
  return CaptureSubmitError(Case::notClaimed, std::move(reason), nullptr);
}

CaptureSubmitError CaptureSubmitError::stepFailed(std::string description, std::exception_ptr cause) {
  return CaptureSubmitError(Case::stepFailed, std::move(description), std::move(cause));
}

}  // namespace bv
