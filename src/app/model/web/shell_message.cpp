/*
 * Turns the body of a page's script message into a ShellMessage. The body must be a non-empty JSON
 * object whose "type" is a string matching one of the names in kTypes, and the whole object is
 * kept for the handler.
 */
#include "app/model/web/shell_message.h"

#include <string_view>
#include <utility>

namespace bv {

namespace {

// Names match exactly, case included; a type not in this table gives no message.
constexpr std::pair<std::string_view, ShellMessage::Type> kTypes[] = {
    {"signedOut", ShellMessage::Type::signedOut},
    {"openNativeSettings", ShellMessage::Type::openNativeSettings},
    {"appearance", ShellMessage::Type::appearance},
};

}  // namespace

std::optional<ShellMessage> parseShellMessage(const json::Value& body) {
  if (!body.isObject() || body.asObject().empty()) return std::nullopt;
  const auto& members = body.asObject();
  const auto type = members.find("type");
  if (type == members.end() || !type->second.isString()) return std::nullopt;
  for (const auto& [raw, value] : kTypes) {
    if (raw == type->second.asString()) return ShellMessage{value, members};
  }
  return std::nullopt;
}

}  // namespace bv
