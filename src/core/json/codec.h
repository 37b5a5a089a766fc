#pragma once

// The one JSON codec: parse text into a tree, read records through Node with
// their coding paths, build trees with Value/Object, write text.

#include <optional>
#include <string>
#include <string_view>

#include "core/json/errors.h"
#include "core/json/node.h"
#include "core/json/parse.h"
#include "core/json/value.h"
#include "core/json/write.h"

namespace bv::json {

// Parses `text` and hands its root to `decode`; every failure is a DecodeError.
template <class F>
auto decodeText(std::string_view text, F&& decode) {
  const Value root = parse(text);
  return decode(Node(root));
}

// Writes the member only when the optional holds a value (absent, never null).
template <class T>
void putOptional(Object& object, std::string_view key, const std::optional<T>& value) {
  if (value) object.insert_or_assign(std::string(key), Value(*value));
}

template <class T, class F>
void putOptional(Object& object, std::string_view key, const std::optional<T>& value, F&& encode) {
  if (value) object.insert_or_assign(std::string(key), encode(*value));
}

template <class T, class F>
Array arrayOf(const std::vector<T>& items, F&& encode) {
  Array out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(encode(item));
  return out;
}

inline Array stringArray(const std::vector<std::string>& items) {
  return arrayOf(items, [](const std::string& s) { return Value(s); });
}

}  // namespace bv::json
