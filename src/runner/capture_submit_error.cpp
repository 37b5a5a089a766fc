#include "runner/capture_submit_error.h"

#include <utility>

#include "core/errors/case_description.h"

namespace bv {

namespace {

std::string_view caseName(CaptureSubmitError::Case kind) {
  return kind == CaptureSubmitError::Case::notClaimed ? "notClaimed" : "stepFailed";
}

}  // namespace

CaptureSubmitError::CaptureSubmitError(Case kind, std::string text)
    : std::runtime_error(caseDescription(caseName(kind), {text})), case_(kind), text_(std::move(text)) {}

CaptureSubmitError CaptureSubmitError::notClaimed(std::string reason) {
  return CaptureSubmitError(Case::notClaimed, std::move(reason));
}

CaptureSubmitError CaptureSubmitError::stepFailed(std::string description) {
  return CaptureSubmitError(Case::stepFailed, std::move(description));
}

}  // namespace bv
