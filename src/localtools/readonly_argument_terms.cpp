/*
 * Pure string helpers that classify single command arguments as long options, short clusters or
 * operands and test path operands for escapes; they inspect text only and never touch the file
 * system.
 */
#include "localtools/readonly_argument_terms.h"

#include <algorithm>

namespace bv {

std::string longOptionName(std::string_view argument) {
  // Skips the first two characters, clamped so that a shorter argument leaves an empty rest.
  std::string_view rest = argument.substr(std::min<size_t>(2, argument.size()));
  // The first non-empty piece between "=" signs: "--=x" is named "--x".
  rest.remove_prefix(std::min(rest.find_first_not_of('='), rest.size()));
  return "--" + std::string(rest.substr(0, rest.find('=')));
}

bool clusterUsesOnly(std::string_view cluster, std::string_view allowed) {
  return std::all_of(cluster.begin() + 1, cluster.end(),
                     [&](char c) { return allowed.find(c) != std::string_view::npos; });
}

bool clusterHasAny(std::string_view cluster, std::string_view letters) {
  return cluster.substr(1).find_first_of(letters) != std::string_view::npos;
}

bool abbreviatesLongOption(std::string_view argument, std::string_view fullName, std::string_view shortestUnique) {
  if (!isLongOption(argument)) return false;
  const std::string name = longOptionName(argument);
  // Example: "--rec" against "--recursive" with shortest "--rec" passes (5 >= 5), while "--re" is
  // too short.
  return name.size() >= shortestUnique.size() && fullName.starts_with(name);
}

bool hasDotDotPiece(std::string_view path) {
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    // On the last piece slash is npos, so the length wraps and substr takes the rest; "a/../b"
    // yields "a", then "..", which returns true.
    if (path.substr(start, slash - start) == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

bool passesRelativePathTest(std::string_view operand) {
  if (operand.starts_with('/') || operand.starts_with('~')) return false;
  if (operand.find('\\') != std::string_view::npos || operand.find('\0') != std::string_view::npos) return false;
  return !hasDotDotPiece(operand);
}

DashDashSplit splitAtDashDash(const std::vector<std::string>& args) {
  DashDashSplit split;
  // Only the first "--" counts; without one, everything goes to head and tail stays empty.
  const auto dashDash = std::find(args.begin(), args.end(), "--");
  split.head.assign(args.begin(), dashDash);
  if (dashDash != args.end()) split.tail.assign(dashDash + 1, args.end());
  return split;
}

}  // namespace bv
