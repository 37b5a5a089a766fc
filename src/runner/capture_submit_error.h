#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace bv {

// Why a confirmed capture was not committed, beyond the server's own errors
// and the capture rules. It carries no user-facing text: what() is the case
// name with its payload, e.g. notClaimed(idle({…})).
class CaptureSubmitError : public std::runtime_error {
 public:
  enum class Case {
    notClaimed,  // the claim did not hand over the metrics step
    stepFailed,  // the metrics step ran and failed
  };

  // `reason` names the claim answer's case and values.
  static CaptureSubmitError notClaimed(std::string reason);
  // `description` is the failed step's error as text, `cause` the error
  // itself (for the sentence a person is shown).
  static CaptureSubmitError stepFailed(std::string description, std::exception_ptr cause = nullptr);

  Case kind() const { return case_; }
  // The reason or the description.
  const std::string& text() const { return text_; }
  // stepFailed: the step's own error, when known.
  const std::exception_ptr& cause() const { return cause_; }

  friend bool operator==(const CaptureSubmitError& a, const CaptureSubmitError& b) {
    return a.case_ == b.case_ && a.text_ == b.text_;
  }

 private:
  CaptureSubmitError(Case kind, std::string text, std::exception_ptr cause);

  Case case_;
  std::string text_;
  std::exception_ptr cause_;
};

}  // namespace bv
