#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bv::json {

class Value;
using Array = std::vector<Value>;
// Members are kept sorted by their UTF-8 bytes, so writing is deterministic.
using Object = std::map<std::string, Value, std::less<>>;

// The codec's own JSON tree. Integers that fit 64 bits stay integers so wire
// records with 64-bit fields round-trip exactly; everything else is a double.
class Value {
 public:
  using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;

  Value() : storage_(nullptr) {}
  Value(std::nullptr_t) : storage_(nullptr) {}
  Value(bool b) : storage_(b) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      storage_ = static_cast<std::int64_t>(i);
    } else if (static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(INT64_MAX)) {
      storage_ = static_cast<std::int64_t>(i);
    } else {
      storage_ = static_cast<std::uint64_t>(i);
    }
  }
  Value(double d) : storage_(d) {}
  Value(std::string s) : storage_(std::move(s)) {}
  Value(std::string_view s) : storage_(std::string(s)) {}
  Value(const char* s) : storage_(std::string(s)) {}
  Value(Array a) : storage_(std::move(a)) {}
  Value(Object o) : storage_(std::move(o)) {}

  bool isNull() const { return std::holds_alternative<std::nullptr_t>(storage_); }
  bool isBool() const { return std::holds_alternative<bool>(storage_); }
  bool isNumber() const {
    return std::holds_alternative<std::int64_t>(storage_) || std::holds_alternative<std::uint64_t>(storage_) ||
           std::holds_alternative<double>(storage_);
  }
  bool isString() const { return std::holds_alternative<std::string>(storage_); }
  bool isArray() const { return std::holds_alternative<Array>(storage_); }
  bool isObject() const { return std::holds_alternative<Object>(storage_); }

  // Unchecked accessors: callers test the kind first (Node does the checking).
  bool asBool() const { return std::get<bool>(storage_); }
  const std::string& asString() const { return std::get<std::string>(storage_); }
  const Array& asArray() const { return std::get<Array>(storage_); }
  const Object& asObject() const { return std::get<Object>(storage_); }
  Array& asArray() { return std::get<Array>(storage_); }
  Object& asObject() { return std::get<Object>(storage_); }
  // Any number as a double (large integers round).
  double asDouble() const;

  const Storage& storage() const { return storage_; }

  // Numbers compare by value across integer and double forms.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Storage storage_;
};

// A short lower-case name of the value's kind, for error texts.
std::string_view kindName(const Value& v);

}  // namespace bv::json
