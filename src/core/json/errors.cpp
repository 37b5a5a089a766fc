/*
 * Builds the readable message of a DecodeError from its kind, coding path and detail. The
 * runtime_error text is fixed at construction, and the parts stay stored for comparison and
 * inspection.
 */
#include "core/json/errors.h"

namespace bv::json {
namespace {

std::string message(DecodeError::Kind kind, const CodingPath& path, const std::string& detail) {
  const std::string where = path.empty() ? std::string("the top level") : describePath(path);
  switch (kind) {
    case DecodeError::Kind::typeMismatch:
      return "invalid type at " + where + (detail.empty() ? "" : " (" + detail + ")");
    case DecodeError::Kind::valueNotFound: return "missing value at " + where;
    // For keyNotFound the detail is the member name: a missing "id" under path fields reads
    // "missing field id at fields".
    case DecodeError::Kind::keyNotFound: return "missing field " + detail + (path.empty() ? "" : " at " + where);
    case DecodeError::Kind::dataCorrupted:
      return detail.empty() ? "malformed JSON" : (path.empty() ? detail : detail + " at " + where);
  }
  return "malformed JSON";
}

}  // namespace

std::string describePath(const CodingPath& path) {
  std::string out;
  for (const auto& item : path) {
    if (!out.empty()) out += '.';
    out += item.index ? "Index " + std::to_string(*item.index) : item.key;
  }
  return out;
}

DecodeError::DecodeError(Kind kind, CodingPath path, std::string detail)
    : std::runtime_error(message(kind, path, detail)),
      kind_(kind),
      path_(std::move(path)),
      detail_(std::move(detail)) {}

}  // namespace bv::json
