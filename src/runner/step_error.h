#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "api/records/error_body.h"

namespace bv {

// The failures of step executors and of commits. They carry no user-facing
// text: what() is the case name with its payload.
class StepError : public std::runtime_error {
 public:
  enum class Case { commitRejected, unsupportedTool, invalidResponse, stopped, staleAttempt, transportFailed };

  static StepError commitRejected(ErrorBody body);
  static StepError unsupportedTool(std::string tool);
  static StepError invalidResponse(std::string detail);
  // The directive turned stop or handoff before the step committed.
  static StepError stopped();
  static StepError staleAttempt();
  // A commit allowed no attempts.
  static StepError transportFailed();

  Case kind() const { return case_; }
  // commitRejected only.
  const std::optional<ErrorBody>& body() const { return body_; }
  // unsupportedTool and invalidResponse only; empty for the others.
  const std::string& text() const { return text_; }

  friend bool operator==(const StepError& a, const StepError& b) {
    return a.case_ == b.case_ && a.body_ == b.body_ && a.text_ == b.text_;
  }

 private:
  StepError(Case kind, std::optional<ErrorBody> body, std::string text);

  Case case_;
  std::optional<ErrorBody> body_;
  std::string text_;
};

std::string_view caseName(StepError::Case kind);

}  // namespace bv
