#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/enum_table.h"
#include "core/json/errors.h"
#include "core/json/value.h"

namespace bv::json {

// A read-only view of one value in a parsed document that knows its coding
// path, so every failure says where it happened. The document must outlive it.
//
// Required members: `node["k"]` fails with keyNotFound when absent; reading a
// null through it fails with valueNotFound. Optional members: `node.optional("k")`
// is empty when absent or null.
class Node {
 public:
  explicit Node(const Value& root) : value_(&root) {}
  Node(const Value& value, CodingPath path) : value_(&value), path_(std::move(path)) {}

  const Value& value() const { return *value_; }
  const CodingPath& path() const { return path_; }
  bool isNull() const { return value_->isNull(); }

  Node operator[](std::string_view key) const;
  std::optional<Node> optional(std::string_view key) const;
  bool has(std::string_view key) const;

  std::string string() const;
  bool boolean() const;
  // Any finite JSON number.
  double number() const;
  // A whole number that fits; a fraction or an out-of-range value is dataCorrupted.
  std::int64_t int64() const;
  // int64 within [lo, hi]; otherwise dataCorrupted.
  std::int64_t int64In(std::int64_t lo, std::int64_t hi) const;

  std::vector<Node> array() const;
  std::vector<std::pair<std::string, Node>> members() const;

  // Applies decode(Node) to each element.
  template <class F>
  auto arrayOf(F&& decode) const {
    std::vector<decltype(decode(std::declval<Node>()))> out;
    for (const Node& n : array()) out.push_back(decode(n));
    return out;
  }

  // Optional member decoded with `decode`, absent when missing or null.
  template <class F>
  auto optional(std::string_view key, F&& decode) const -> std::optional<decltype(decode(std::declval<Node>()))> {
    if (auto n = optional(key)) return decode(*n);
    return std::nullopt;
  }

  [[noreturn]] void fail(DecodeError::Kind kind, std::string detail) const;
  [[noreturn]] void typeMismatch(std::string_view expected) const;

 private:
  void requireNonNull() const;
  const Value* value_;
  CodingPath path_;
};

// Reads a string member as one of an enumeration's raw values (see enum_table.h).
template <class E, std::size_t N>
E decodeEnum(const Node& node, const std::pair<std::string_view, E> (&table)[N]) {
  const std::string raw = node.string();
  if (auto value = fromRawValue(raw, table)) return *value;
  node.fail(DecodeError::Kind::dataCorrupted, "cannot initialize from invalid value \"" + raw + "\"");
}

template <class E, std::size_t N>
std::string_view enumText(E value, const std::pair<std::string_view, E> (&table)[N]) {
  return rawValue(value, table);
}

}  // namespace bv::json
