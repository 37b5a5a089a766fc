#include "core/errors/case_description.h"

namespace bv {

// Joins the case name to its payload parts, separated by ", " inside parentheses. An empty payload
// returns the bare name, without "()".
std::string caseDescription(std::string_view caseName, std::initializer_list<std::string_view> payload) {
  std::string text(caseName);
  if (payload.size() == 0) return text;
  text += '(';
  bool first = true;
  for (std::string_view part : payload) {
    if (!first) text += ", ";
    text += part;
    first = false;
  }
  text += ')';
  return text;
}

}  // namespace bv
