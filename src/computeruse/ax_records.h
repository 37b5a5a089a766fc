#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// An element's frame in screen coordinates, as the accessibility service
// reports its position and size.
struct AXRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const AXRect&) const = default;
};

// One element of an observed window: its reference ("ax_" and a number),
// role, texts, states, frame, action names and the children kept.
struct AXNodeSnapshot {
  std::string ref;
  std::string role;
  std::optional<std::string> title;
  std::optional<std::string> label;
  std::optional<std::string> value;
  bool enabled = true;
  bool focused = false;
  std::optional<AXRect> frame;
  std::vector<std::string> actions;
  std::vector<AXNodeSnapshot> children;
  bool operator==(const AXNodeSnapshot&) const = default;
};

// The result of one observation of an application's focused window.
struct ObservedWindowState {
  std::int32_t pid = 0;
  std::string appName;
  // None where the root is the application itself.
  std::optional<std::string> windowTitle;
  std::optional<AXRect> windowFrame;
  // ISO 8601, whole seconds, UTC ("…Z").
  std::string capturedAt;
  std::int64_t nodeCount = 0;
  std::int64_t redactedSecureFields = 0;
  // The root node alone, or empty where the root itself was left out.
  std::vector<AXNodeSnapshot> tree;
  bool operator==(const ObservedWindowState&) const = default;
};

json::Value encode(const AXRect& r);
json::Value encode(const AXNodeSnapshot& n);
json::Value encode(const ObservedWindowState& s);

AXRect decodeAXRect(const json::Node& n);
AXNodeSnapshot decodeAXNodeSnapshot(const json::Node& n);
ObservedWindowState decodeObservedWindowState(const json::Node& n);

}  // namespace bv
