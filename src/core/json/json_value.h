#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// An arbitrary JSON value as tool inputs, tool results and MCP payloads carry
// it. There is no integer case: every number is a double.
class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  using Object = std::map<std::string, JSONValue, std::less<>>;
  enum class Kind { boolean, number, string, array, object, null };

  JSONValue() : storage_(nullptr) {}
  JSONValue(std::nullptr_t) : storage_(nullptr) {}
  JSONValue(bool b) : storage_(b) {}
  JSONValue(double d) : storage_(d) {}
  JSONValue(int i) : storage_(static_cast<double>(i)) {}
  JSONValue(std::string s) : storage_(std::move(s)) {}
  JSONValue(const char* s) : storage_(std::string(s)) {}
  JSONValue(Array a) : storage_(std::move(a)) {}
  JSONValue(Object o) : storage_(std::move(o)) {}

  Kind kind() const;
  bool isNull() const { return std::holds_alternative<std::nullptr_t>(storage_); }

  // Pointers to the payload when the value is of that case, else null.
  const bool* ifBool() const { return std::get_if<bool>(&storage_); }
  const double* ifNumber() const { return std::get_if<double>(&storage_); }
  const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
  const Array* ifArray() const { return std::get_if<Array>(&storage_); }
  const Object* ifObject() const { return std::get_if<Object>(&storage_); }

  // Member of an object value, or null when absent or not an object.
  const JSONValue* member(std::string_view key) const;

  bool operator==(const JSONValue& other) const { return storage_ == other.storage_; }

 private:
  std::variant<bool, double, std::string, Array, Object, std::nullptr_t> storage_;
};

// Throws json::EncodeError for a non-finite number.
json::Value encodeJSONValue(const JSONValue& value);
JSONValue decodeJSONValue(const json::Node& node);

// A map of names to values (tool inputs) as a JSON object, and back.
json::Value encodeJSONObject(const JSONValue::Object& object);
JSONValue::Object decodeJSONObject(const json::Node& node);

// Compact JSON text of a value (for logs of shape, prompts and MCP payloads).
std::string toJSONText(const JSONValue& value);
JSONValue parseJSONValue(std::string_view text);

}  // namespace bv
