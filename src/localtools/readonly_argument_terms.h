#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Terms the read-only command grammars share. Arguments are single list
// elements; no shell is involved.

// "--name" of a long option: the text after "--" up to the first "=" ("--"
// alone when there is none, as for "--" or "--=x").
std::string longOptionName(std::string_view argument);

// True for an argument that starts with "--".
inline bool isLongOption(std::string_view argument) { return argument.starts_with("--"); }

// An argument that does not start with "-", or is exactly "-".
inline bool isOperand(std::string_view argument) { return !argument.starts_with('-') || argument == "-"; }

// "-" followed by letters, not "-" itself and not a long option.
inline bool isShortCluster(std::string_view argument) {
  return argument.starts_with('-') && argument != "-" && !argument.starts_with("--");
}

// Every letter after the leading "-" is one of `allowed`.
bool clusterUsesOnly(std::string_view cluster, std::string_view allowed);

// The cluster names any of `letters`.
bool clusterHasAny(std::string_view cluster, std::string_view letters);

// GNU programs take any unambiguous beginning of a long option for the whole
// one: true when `argument` is a long option whose name is a beginning of
// `fullName` at least as long as `shortestUnique`.
bool abbreviatesLongOption(std::string_view argument, std::string_view fullName, std::string_view shortestUnique);

// Split at every "/" (empty pieces kept), some piece is exactly "..".
bool hasDotDotPiece(std::string_view path);

// Relative path test: not starting with "/" or "~", no backslash, no NUL and
// no ".." piece between slashes.
bool passesRelativePathTest(std::string_view operand);

// Splits at the first "--": what comes before, and after. The "--" itself
// belongs to neither; a later "--" is an ordinary tail argument.
struct DashDashSplit {
  std::vector<std::string> head;
  std::vector<std::string> tail;
};
DashDashSplit splitAtDashDash(const std::vector<std::string>& args);

}  // namespace bv
