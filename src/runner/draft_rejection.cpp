/*
 * Builds DraftRejection values: each factory gives one case with its payload, and what() becomes
 * caseName of the case joined with the payload by caseDescription.
 */
#include "runner/draft_rejection.h"

#include <utility>

#include "core/errors/case_description.h"

namespace bv {

DraftRejection::DraftRejection(Case kind, std::string payload)
    : std::runtime_error(caseDescription(caseName(kind), {payload})), case_(kind), payload_(std::move(payload)) {}

DraftRejection DraftRejection::unexpectedKind(std::string answer) {
  return DraftRejection(Case::unexpectedKind, std::move(answer));
}
DraftRejection DraftRejection::uncitedMarker(std::string marker) {
  return DraftRejection(Case::uncitedMarker, std::move(marker));
}
DraftRejection DraftRejection::unknownReceipt(std::string receiptId) {
  return DraftRejection(Case::unknownReceipt, std::move(receiptId));
}

std::string_view caseName(DraftRejection::Case kind) {
  switch (kind) {
    case DraftRejection::Case::unexpectedKind: return "unexpectedKind";
    case DraftRejection::Case::uncitedMarker: return "uncitedMarker";
    case DraftRejection::Case::unknownReceipt: return "unknownReceipt";
  }
  // Reached only by a value outside the three named cases.
  return "";
}

}  // namespace bv
