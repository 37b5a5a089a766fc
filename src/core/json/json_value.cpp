/*
 * Converts between JSONValue and the codec's json::Value tree, recursing through arrays and
 * objects in both directions, and wraps json::parse and json::write for text. Decoding goes
 * through json::Node, so failures carry a coding path, and every number becomes a double on the
 * way in.
 */
#include "core/json/json_value.h"

#include "core/json/parse.h"
#include "core/json/write.h"

namespace bv {

// Relies on Kind listing its cases in the same order as storage_'s alternatives: index 5,
// nullptr_t, becomes Kind::null.
JSONValue::Kind JSONValue::kind() const { return static_cast<Kind>(storage_.index()); }

const JSONValue* JSONValue::member(std::string_view key) const {
  const auto* object = ifObject();
  if (!object) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

json::Value encodeJSONObject(const JSONValue::Object& object) {
  json::Object out;
  for (const auto& [key, member] : object) out.emplace(key, encodeJSONValue(member));
  return out;
}

json::Value encodeJSONValue(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::boolean: return json::Value(*value.ifBool());
    case JSONValue::Kind::number: {
      // The writer refuses non-finite numbers; keep it a double so it does.
      return json::Value(*value.ifNumber());
    }
    case JSONValue::Kind::string: return json::Value(*value.ifString());
    case JSONValue::Kind::array: {
      json::Array out;
      out.reserve(value.ifArray()->size());
      for (const auto& element : *value.ifArray()) out.push_back(encodeJSONValue(element));
      return out;
    }
    case JSONValue::Kind::object: return encodeJSONObject(*value.ifObject());
    case JSONValue::Kind::null: break;
  }
  // Reached only for Kind::null, since every other case returns inside the switch.
  return json::Value(nullptr);
}

JSONValue::Object decodeJSONObject(const json::Node& node) {
  JSONValue::Object out;
  for (const auto& [key, member] : node.members()) out.emplace(key, decodeJSONValue(member));
  return out;
}

JSONValue decodeJSONValue(const json::Node& node) {
  const json::Value& v = node.value();
  if (v.isNull()) return JSONValue(nullptr);
  if (v.isBool()) return JSONValue(v.asBool());
  // asDouble rounds integers above 2^53, so 9007199254740993 comes back as 9007199254740992.
  if (v.isNumber()) return JSONValue(v.asDouble());
  if (v.isString()) return JSONValue(v.asString());
  if (v.isArray()) {
    JSONValue::Array out;
    for (const auto& element : node.array()) out.push_back(decodeJSONValue(element));
    return out;
  }
  // Every other kind has returned above, so this is an object; members() checks the kind again.
  return decodeJSONObject(node);
}

std::string toJSONText(const JSONValue& value) { return json::write(encodeJSONValue(value)); }

JSONValue parseJSONValue(std::string_view text) {
  const json::Value root = json::parse(text);
  return decodeJSONValue(json::Node(root));
}

}  // namespace bv
