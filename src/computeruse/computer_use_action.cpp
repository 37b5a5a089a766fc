/*
 * Gives ComputerUseAction and step logs their JSON form. An action becomes an object with one
 * member named after its variant alternative, whose value holds that alternative's fields.
 * Encoding picks the name by the variant's index and the payload by overload. Decoding finds the
 * one case name present and builds the alternative for the same index. kCaseNames, the payload
 * overloads and decodeCase must therefore all keep the variant's order.
 */
#include "computeruse/computer_use_action.h"

#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "core/json/codec.h"

namespace bv {

namespace {

using Action = ComputerUseAction;

// The case names, in the order of the variant's alternatives.
constexpr std::array<std::string_view, 7> kCaseNames = {"press",    "setValue", "raise", "clickPoint",
                                                        "typeText", "scroll",   "hotkey"};
// Catches an alternative added to the variant without a name here; a reordering still compiles, so
// keep the two in step by hand.
static_assert(kCaseNames.size() == std::variant_size_v<decltype(Action::value)>);

json::Value payload(const Action::Press& a) { return json::Object{{"ref", a.ref}}; }
json::Value payload(const Action::SetValue& a) { return json::Object{{"ref", a.ref}, {"text", a.text}}; }
json::Value payload(const Action::Raise& a) { return json::Object{{"ref", a.ref}}; }
json::Value payload(const Action::ClickPoint& a) {
  return json::Object{{"x", a.x}, {"y", a.y}, {"doubleClick", a.doubleClick}};
}
json::Value payload(const Action::TypeText& a) { return json::Object{{"text", a.text}}; }
json::Value payload(const Action::Scroll& a) { return json::Object{{"x", a.x}, {"y", a.y}, {"deltaY", a.deltaY}}; }
json::Value payload(const Action::Hotkey& a) {
  return json::Object{{"keyCode", a.keyCode}, {"modifiers", json::stringArray(a.modifiers)}};
}

// index is a position in kCaseNames, found by decodeComputerUseAction, so 6 is the only value
// reaching default, which builds Hotkey.
Action decodeCase(std::size_t index, const json::Node& n) {
  switch (index) {
    case 0: return {Action::Press{n["ref"].string()}};
    case 1: return {Action::SetValue{n["ref"].string(), n["text"].string()}};
    case 2: return {Action::Raise{n["ref"].string()}};
    case 3: return {Action::ClickPoint{n["x"].number(), n["y"].number(), n["doubleClick"].boolean()}};
    case 4: return {Action::TypeText{n["text"].string()}};
    case 5:
      // deltaY is bounded to int32 before narrowing, and keyCode below to 0 through 65535, so
      // neither cast can change a value that was accepted.
      return {Action::Scroll{n["x"].number(), n["y"].number(),
                             static_cast<std::int32_t>(n["deltaY"].int64In(std::numeric_limits<std::int32_t>::min(),
                                                                           std::numeric_limits<std::int32_t>::max()))}};
    default:
      return {
          Action::Hotkey{static_cast<std::uint16_t>(n["keyCode"].int64In(0, std::numeric_limits<std::uint16_t>::max())),
                         n["modifiers"].arrayOf([](const json::Node& v) { return v.string(); })}};
  }
}

}  // namespace

// The index selects the name and std::visit the matching payload overload; a Scroll, index 5,
// becomes {"scroll": {"x": …, "y": …, "deltaY": …}}.
json::Value encode(const ComputerUseAction& a) {
  return json::Object{
      {std::string(kCaseNames[a.value.index()]), std::visit([](const auto& p) { return payload(p); }, a.value)}};
}

json::Value encode(const ComputerUseStepLog& s) {
  return json::Object{{"id", s.id},
                      {"stepIndex", s.stepIndex},
                      {"timestamp", s.timestamp},
                      {"summary", s.summary},
                      {"action", encode(s.action)}};
}

ComputerUseAction decodeComputerUseAction(const json::Node& n) {
  // A value that is not an object fails here, before any key is looked up.
  if (!n.value().isObject()) n.typeMismatch("object");
  // Only the case names count; other members are ignored.
  std::optional<std::size_t> found;
  std::size_t count = 0;
  for (std::size_t i = 0; i < kCaseNames.size(); ++i) {
    if (n.has(kCaseNames[i])) {
      found = i;
      ++count;
    }
  }
  // Zero case names, or two such as both "press" and "raise", fail here; past this line count is
  // one, so found holds a value for the dereference below.
  if (count != 1) n.fail(json::DecodeError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
  return decodeCase(*found, n[kCaseNames[*found]]);
}

// The nested action goes through decodeComputerUseAction, so a step log with a malformed action
// fails as a whole.
ComputerUseStepLog decodeComputerUseStepLog(const json::Node& n) {
  return ComputerUseStepLog{n["id"].string(), n["stepIndex"].int64(), n["timestamp"].string(), n["summary"].string(),
                            decodeComputerUseAction(n["action"])};
}

}  // namespace bv
