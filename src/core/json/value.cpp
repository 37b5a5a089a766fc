/*
 * Number handling and equality for Value: any integer or double reads as a double, numbers compare
 * by value across forms, and other kinds compare their storage directly.
 */
#include "core/json/value.h"

namespace bv::json {

double Value::asDouble() const {
  if (auto* i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&storage_)) return static_cast<double>(*u);
  return std::get<double>(storage_);
}

bool operator==(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    const auto& sa = a.storage();
    const auto& sb = b.storage();
    if (sa.index() == sb.index()) return sa == sb;
    // Mixed integer forms never hold the same value (uint64 is only used above INT64_MAX).
    if (!std::holds_alternative<double>(sa) && !std::holds_alternative<double>(sb)) return false;
    // For example, int64 3 and double 3.0 compare equal here through asDouble.
    return a.asDouble() == b.asDouble();
  }
  return a.storage() == b.storage();
}

std::string_view kindName(const Value& v) {
  if (v.isNull()) return "null";
  if (v.isBool()) return "bool";
  if (v.isNumber()) return "number";
  if (v.isString()) return "string";
  if (v.isArray()) return "array";
  return "object";
}

}  // namespace bv::json
