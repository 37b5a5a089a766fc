#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace bv {

// Why a weekly-review draft was not committed. Carries no user-facing text:
// what() is the case name with its payload.
class DraftRejection : public std::runtime_error {
 public:
  enum class Case {
    unexpectedKind,  // the model answered with something other than a draft
    uncitedMarker,   // a citation marker in the text names no citation
    unknownReceipt,  // a citation points at a receipt the step was not given
  };

  // The answer's rendering, its case and payload.
  static DraftRejection unexpectedKind(std::string answer);
  // The marker, brackets included.
  static DraftRejection uncitedMarker(std::string marker);
  static DraftRejection unknownReceipt(std::string receiptId);

  Case kind() const { return case_; }
  const std::string& payload() const { return payload_; }

  friend bool operator==(const DraftRejection& a, const DraftRejection& b) {
    return a.case_ == b.case_ && a.payload_ == b.payload_;
  }

 private:
  DraftRejection(Case kind, std::string payload);

  Case case_;
  std::string payload_;
};

std::string_view caseName(DraftRejection::Case kind);

}  // namespace bv
