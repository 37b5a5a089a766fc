#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace bv {

// The text of an error value that carries no user-facing text of its own: the
// case name, followed by its payload in parentheses when it has one, as
// "http(502, {\"error\":\"invalid\"})" or "unauthorized".
std::string caseDescription(std::string_view caseName, std::initializer_list<std::string_view> payload = {});

}  // namespace bv
