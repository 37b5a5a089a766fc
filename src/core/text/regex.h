#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bv::text {

struct RegexOptions {
  bool caseInsensitive = false;
  bool multiline = false;  // "^" and "$" also match at line boundaries
  bool dotAll = false;     // "." also matches line terminators
  bool allowCommentsAndWhitespace = false;
  bool literal = false;  // the pattern is plain text, no metacharacters

  // Bounds for runaway patterns, per match operation. The time limit counts
  // ICU's units of engine steps; the default stops a runaway match after
  // roughly one to a few seconds. The stack limit is the heap, in bytes, that
  // backtracking may use. Both must be positive.
  int32_t timeLimit = 10000;
  int32_t stackLimitBytes = 8 * 1024 * 1024;
};

// A match; offsets are byte offsets into the searched text (into its
// repaired form when the text was not valid UTF-8).
struct Match {
  std::string text;
  size_t begin = 0;
  size_t end = 0;
  // Capture groups in order (groups[0] is group 1); absent when the group
  // took no part in the match.
  std::vector<std::optional<std::string>> groups;

  bool operator==(const Match&) const = default;
};

// A match operation that could not finish: the time or backtracking-stack
// limit was reached, or the engine failed.
class RegexError : public std::runtime_error {
 public:
  enum class Kind { timeLimit, stackLimit, engine };
  RegexError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// A compiled ICU regular expression. Immutable and cheap to copy; every
// operation makes its own matcher, so one Regex may be used from many threads
// at once. Ill-formed UTF-8 in patterns or texts is read as repaired.
class Regex {
 public:
  // Throws std::invalid_argument carrying ICU's reason and the offset.
  explicit Regex(std::string_view pattern, RegexOptions options = {});

  const std::string& pattern() const;
  size_t groupCount() const;

  // The whole text matches.
  bool fullMatch(std::string_view text) const;
  // The pattern is found anywhere in the text.
  bool search(std::string_view text) const;
  std::optional<Match> firstMatch(std::string_view text) const;
  // Non-overlapping matches, left to right.
  std::vector<Match> allMatches(std::string_view text) const;
  // Every match replaced by `replacement`, in which "$1" or "${name}" stands
  // for a group and "\" escapes. A malformed replacement throws
  // std::invalid_argument.
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

  // All operations may throw RegexError.

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace bv::text
