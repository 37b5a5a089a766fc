/*
 * Implements Node's checked reads: each accessor refuses null (valueNotFound), then a wrong JSON
 * type (typeMismatch), and only then reads, throwing DecodeError with this node's coding path.
 * Child nodes copy the path and append one step, a member name or an index, so a failure deep in a
 * document names its full location.
 */
#include "core/json/node.h"

#include <cmath>

namespace bv::json {

void Node::fail(DecodeError::Kind kind, std::string detail) const { throw DecodeError(kind, path_, std::move(detail)); }

void Node::typeMismatch(std::string_view expected) const {
  fail(DecodeError::Kind::typeMismatch,
       "expected " + std::string(expected) + ", found " + std::string(kindName(*value_)));
}

void Node::requireNonNull() const {
  if (value_->isNull()) fail(DecodeError::Kind::valueNotFound, {});
}

Node Node::operator[](std::string_view key) const {
  requireNonNull();
  if (!value_->isObject()) typeMismatch("object");
  const auto& object = value_->asObject();
  auto it = object.find(key);
  // The path stays the parent's; the missing member's name travels as the detail.
  if (it == object.end()) fail(DecodeError::Kind::keyNotFound, std::string(key));
  CodingPath path = path_;
  path.push_back({std::string(key), std::nullopt});
  return Node(it->second, std::move(path));
}

std::optional<Node> Node::optional(std::string_view key) const {
  requireNonNull();
  if (!value_->isObject()) typeMismatch("object");
  const auto& object = value_->asObject();
  auto it = object.find(key);
  // Unlike operator[], a member that is present but null counts as absent here, yet a null or
  // non-object parent still throws.
  if (it == object.end() || it->second.isNull()) return std::nullopt;
  CodingPath path = path_;
  path.push_back({std::string(key), std::nullopt});
  return Node(it->second, std::move(path));
}

// Never throws: a null or non-object value has no keys, and a member holding null still counts as
// present.
bool Node::has(std::string_view key) const { return value_->isObject() && value_->asObject().contains(key); }

std::string Node::string() const {
  requireNonNull();
  if (!value_->isString()) typeMismatch("string");
  return value_->asString();
}

bool Node::boolean() const {
  requireNonNull();
  if (!value_->isBool()) typeMismatch("bool");
  return value_->asBool();
}

double Node::number() const {
  requireNonNull();
  if (!value_->isNumber()) typeMismatch("number");
  return value_->asDouble();
}

std::int64_t Node::int64() const {
  requireNonNull();
  if (!value_->isNumber()) typeMismatch("integer");
  const auto& storage = value_->storage();
  if (auto* i = std::get_if<std::int64_t>(&storage)) return *i;
  // Values are stored as uint64 only above INT64_MAX, so this form never fits.
  if (std::holds_alternative<std::uint64_t>(storage)) {
    fail(DecodeError::Kind::dataCorrupted, "number does not fit in a 64-bit integer");
  }
  // A double comes from input such as 3.0 or 1e3: 3.0 yields 3, while 3.5 or 1e19 fail below.
  const double d = std::get<double>(storage);
  // 2^63 is exactly representable; anything from there up does not fit.
  if (d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
    fail(DecodeError::Kind::dataCorrupted, "number does not fit in a 64-bit integer");
  }
  return static_cast<std::int64_t>(d);
}

std::int64_t Node::int64In(std::int64_t lo, std::int64_t hi) const {
  const std::int64_t v = int64();
  // Bounds are inclusive: int64In(1, 10) accepts 1 and 10 and rejects 11.
  if (v < lo || v > hi) fail(DecodeError::Kind::dataCorrupted, "number " + std::to_string(v) + " is out of range");
  return v;
}

std::vector<Node> Node::array() const {
  requireNonNull();
  if (!value_->isArray()) typeMismatch("array");
  const auto& elements = value_->asArray();
  std::vector<Node> out;
  out.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    CodingPath path = path_;
    // An element step has an empty key and the index, which describePath prints as "Index 2".
    path.push_back({{}, i});
    out.emplace_back(elements[i], std::move(path));
  }
  return out;
}

std::vector<std::pair<std::string, Node>> Node::members() const {
  requireNonNull();
  if (!value_->isObject()) typeMismatch("object");
  std::vector<std::pair<std::string, Node>> out;
  for (const auto& [key, member] : value_->asObject()) {
    CodingPath path = path_;
    path.push_back({key, std::nullopt});
    out.emplace_back(key, Node(member, std::move(path)));
  }
  return out;
}

}  // namespace bv::json
