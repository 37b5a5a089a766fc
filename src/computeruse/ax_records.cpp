/*
 * Turns the accessibility snapshot records into JSON objects and back, using the same member names
 * both ways. Required members are written and read directly, while optional ones go through the
 * codec's optional helpers on both sides. Node trees nest: encoding and decoding of AXNodeSnapshot
 * call themselves for the children, so one call covers a whole subtree. On the way in, the pid
 * alone is bounded to the 32-bit range before it is narrowed.
 */
#include "computeruse/ax_records.h"

#include <limits>

#include "core/json/codec.h"

namespace bv {

namespace {

std::optional<std::string> optionalString(const json::Node& n, std::string_view key) {
  return n.optional(key, [](const json::Node& v) { return v.string(); });
}

std::vector<std::string> strings(const json::Node& n) {
  return n.arrayOf([](const json::Node& v) { return v.string(); });
}

// The bounds handed to int64In are exactly int32's, so the cast below never changes the value; a
// pid such as 4294967296 is refused instead of wrapping.
std::int32_t pidOf(const json::Node& n) {
  return static_cast<std::int32_t>(
      n.int64In(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

json::Value encode(const AXRect& r) {
  return json::Object{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

// Children are encoded by recursion, so the JSON nests as deeply as the snapshot's own tree does.
json::Value encode(const AXNodeSnapshot& n) {
  json::Object o{{"ref", n.ref},
                 {"role", n.role},
                 {"enabled", n.enabled},
                 {"focused", n.focused},
                 {"actions", json::stringArray(n.actions)},
                 {"children", json::arrayOf(n.children, [](const AXNodeSnapshot& c) { return encode(c); })}};
  json::putOptional(o, "title", n.title);
  json::putOptional(o, "label", n.label);
  json::putOptional(o, "value", n.value);
  json::putOptional(o, "frame", n.frame, [](const AXRect& r) { return encode(r); });
  return o;
}

json::Value encode(const ObservedWindowState& s) {
  json::Object o{{"pid", s.pid},
                 {"appName", s.appName},
                 {"capturedAt", s.capturedAt},
                 {"nodeCount", s.nodeCount},
                 {"redactedSecureFields", s.redactedSecureFields},
                 {"tree", json::arrayOf(s.tree, [](const AXNodeSnapshot& c) { return encode(c); })}};
  json::putOptional(o, "windowTitle", s.windowTitle);
  json::putOptional(o, "windowFrame", s.windowFrame, [](const AXRect& r) { return encode(r); });
  return o;
}

AXRect decodeAXRect(const json::Node& n) {
  return AXRect{n["x"].number(), n["y"].number(), n["width"].number(), n["height"].number()};
}

// The initializers follow AXNodeSnapshot's member order, which aggregate initialization requires;
// children decode through this same function, so any nesting depth in the input is accepted.
AXNodeSnapshot decodeAXNodeSnapshot(const json::Node& n) {
  return AXNodeSnapshot{n["ref"].string(),          n["role"].string(),
                        optionalString(n, "title"), optionalString(n, "label"),
                        optionalString(n, "value"), n["enabled"].boolean(),
                        n["focused"].boolean(),     n.optional("frame", decodeAXRect),
                        strings(n["actions"]),      n["children"].arrayOf(decodeAXNodeSnapshot)};
}

// nodeCount and redactedSecureFields are read as plain int64 with no range check, unlike the pid.
ObservedWindowState decodeObservedWindowState(const json::Node& n) {
  return ObservedWindowState{pidOf(n["pid"]),
                             n["appName"].string(),
                             optionalString(n, "windowTitle"),
                             n.optional("windowFrame", decodeAXRect),
                             n["capturedAt"].string(),
                             n["nodeCount"].int64(),
                             n["redactedSecureFields"].int64(),
                             n["tree"].arrayOf(decodeAXNodeSnapshot)};
}

}  // namespace bv
