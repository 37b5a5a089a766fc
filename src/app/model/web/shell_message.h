#pragma once

#include <optional>

#include "core/json/value.h"

namespace bv {

// A message the workspace page sends the app over its script channel.
struct ShellMessage {
  enum class Type { signedOut, openNativeSettings, appearance };

  Type type = Type::signedOut;
  // The whole body, "type" included; the appearance reader takes all of it.
  json::Object body;

  bool operator==(const ShellMessage&) const = default;
};

// None unless the body is an object with at least one member and a string
// under "type" that names a known message.
std::optional<ShellMessage> parseShellMessage(const json::Value& body);

}  // namespace bv
