/*
 * Wraps ICU regular expressions. The constructor checks the limits, compiles the pattern once and
 * stores it in a shared, read-only Compiled. Each public operation builds its own Session, which
 * holds a matcher, the valid UTF-8 (a repaired copy if needed) and a UText over it, so offsets are
 * byte offsets into that text. ICU failures become std::invalid_argument for bad patterns or
 * replacements, RegexError for limits and engine failures, and std::bad_alloc for memory.
 */
#include "core/text/regex.h"

#include "core/text/icu_text.h"

#include <unicode/parseerr.h>
#include <unicode/regex.h>

#include <new>

namespace bv::text {

// Built once by the constructor and only read afterwards; groupCount is cached so no matcher is
// needed to answer it.
struct Regex::Compiled {
  std::string source;
  RegexOptions options;
  std::unique_ptr<icu::RegexPattern> pattern;
  size_t groupCount = 0;
};

namespace {

// Maps each true option to its ICU bit through a pointer to member; e.g. caseInsensitive plus
// multiline gives UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE.
uint32_t icuFlags(const RegexOptions& options) {
  struct Flag {
    bool RegexOptions::*option;
    uint32_t flag;
  };
  static constexpr Flag kFlags[] = {
      {&RegexOptions::caseInsensitive, UREGEX_CASE_INSENSITIVE},
      {&RegexOptions::multiline, UREGEX_MULTILINE},
      {&RegexOptions::dotAll, UREGEX_DOTALL},
      {&RegexOptions::allowCommentsAndWhitespace, UREGEX_COMMENTS},
      {&RegexOptions::literal, UREGEX_LITERAL},
  };
  uint32_t flags = 0;
  for (const Flag& entry : kFlags) {
    if (options.*entry.option) flags |= entry.flag;
  }
  return flags;
}

std::string patternName(const std::string& pattern) { return "regular expression \"" + pattern + "\""; }

// Turns a failed match operation into the matching exception.
[[noreturn]] void throwMatchFailure(UErrorCode status, const std::string& pattern) {
  // Time and stack overruns get their own RegexError kinds, so callers can tell a runaway pattern
  // from an engine failure.
  switch (status) {
    case U_REGEX_TIME_OUT:
      throw RegexError(RegexError::Kind::timeLimit,
                       patternName(pattern) + " gave up: matching exceeded its time limit");
    case U_REGEX_STACK_OVERFLOW:
      throw RegexError(RegexError::Kind::stackLimit,
                       patternName(pattern) + " gave up: backtracking exceeded its memory limit");
    // Memory failure is raised as std::bad_alloc, not RegexError.
    case U_MEMORY_ALLOCATION_ERROR: throw std::bad_alloc();
    default: throw RegexError(RegexError::Kind::engine, patternName(pattern) + " failed: " + u_errorName(status));
  }
}

// One match operation: its own matcher over its own view of the text. The
// text's bytes (or their repaired copy) live as long as the session.
class Session {
 public:
  // Member order matters: storage_ comes before text_, and text_ before utext_ before matcher_, so
  // each initializer sees what it needs. Destruction runs in reverse, so the matcher goes before
  // the UText and the UText before the bytes.
  Session(const icu::RegexPattern& pattern, const RegexOptions& options, const std::string& source,
          std::string_view text)
      : source_(source), text_(detail::validView(text, storage_)), utext_(detail::openUTF8(text_)) {
    UErrorCode status = U_ZERO_ERROR;
    matcher_.reset(pattern.matcher(status));
    detail::check(status, "creating a regular-expression matcher");
    // Setting the stack limit resets the matcher, so the text comes last.
    matcher_->setTimeLimit(options.timeLimit, status);
    matcher_->setStackLimit(options.stackLimitBytes, status);
    detail::check(status, "setting regular-expression limits");
    // Only the UText reset points the matcher at the text, which is why it comes last.
    matcher_->reset(utext_.getAlias());
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool matches() {
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->matches(status);
    if (U_FAILURE(status)) throwMatchFailure(status, source_);
    return found;
  }

  // Each call resumes after the previous match, so repeated calls give non-overlapping matches
  // from left to right.
  bool find() {
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher_->find(status);
    if (U_FAILURE(status)) throwMatchFailure(status, source_);
    return found;
  }

  // The match that find() last reported. UTF-8 native indexes are byte offsets.
  Match current() const {
    UErrorCode status = U_ZERO_ERROR;
    Match match;
    // With a UTF-8 UText, native indexes are byte offsets into text_, so slice can cut text_
    // directly.
    const int64_t start = matcher_->start64(status);
    const int64_t end = matcher_->end64(status);
    detail::check(status, "reading a regular-expression match");
    match.text = slice(start, end);
    match.begin = static_cast<size_t>(start);
    match.end = static_cast<size_t>(end);
    const int32_t groups = matcher_->groupCount();
    match.groups.reserve(static_cast<size_t>(groups));
    for (int32_t group = 1; group <= groups; ++group) {
      const int64_t groupStart = matcher_->start64(group, status);
      const int64_t groupEnd = matcher_->end64(group, status);
      detail::check(status, "reading a regular-expression group");
      // A group that took no part in the match has start -1; e.g. "(a)|(b)" on "b" gives groups
      // {absent, "b"}.
      if (groupStart < 0) {
        match.groups.emplace_back(std::nullopt);
      } else {
        match.groups.emplace_back(slice(groupStart, groupEnd));
      }
    }
    return match;
  }

  std::string replaceAll(std::string_view replacement) {
    UErrorCode status = U_ZERO_ERROR;
    // toUnicode may throw std::length_error for replacements over INT32_MAX bytes.
    const icu::UnicodeString result = matcher_->replaceAll(detail::toUnicode(replacement), status);
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW || status == U_MEMORY_ALLOCATION_ERROR) {
      throwMatchFailure(status, source_);
    }
    // Any other failure is blamed on the replacement syntax, such as a bad "$" group reference.
    if (U_FAILURE(status)) {
      throw std::invalid_argument("invalid replacement \"" + std::string(replacement) + "\" for " +
                                  patternName(source_) + ": " + u_errorName(status));
    }
    // The result is rebuilt from UTF-16, so it carries the repaired text and not the original
    // bytes.
    return detail::toUTF8(result);
  }

 private:
  std::string slice(int64_t start, int64_t end) const {
    return std::string(text_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  }

  // Refers to Compiled's source, which outlives the Session because the Regex owning it is in use
  // for the whole call.
  const std::string& source_;
  std::string storage_;
  std::string_view text_;
  icu::LocalUTextPointer utext_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
};

}  // namespace

Regex::Regex(std::string_view pattern, RegexOptions options) {
  auto compiled = std::make_shared<Compiled>();
  compiled->source = std::string(pattern);
  compiled->options = options;
  // Limits are checked before compiling, so bad options fail even with a valid pattern.
  if (options.timeLimit <= 0 || options.stackLimitBytes <= 0) {
    throw std::invalid_argument(patternName(compiled->source) + ": time and stack limits must be positive");
  }
  UParseError where{};
  UErrorCode status = U_ZERO_ERROR;
  compiled->pattern.reset(icu::RegexPattern::compile(detail::toUnicode(pattern), icuFlags(options), where, status));
  if (U_FAILURE(status)) {
    std::string message = "invalid " + patternName(compiled->source) + ": " + u_errorName(status);
    if (where.offset >= 0) {
      if (where.line > 1) message += " on line " + std::to_string(where.line);
      message += " at offset " + std::to_string(where.offset);
    }
    throw std::invalid_argument(message);
  }
  // A throwaway matcher reads the group count once, up front.
  const std::unique_ptr<icu::RegexMatcher> probe(compiled->pattern->matcher(status));
  detail::check(status, "creating a regular-expression matcher");
  compiled->groupCount = static_cast<size_t>(probe->groupCount());
  // compiled_ is set only after every step has succeeded, so a constructor that throws leaves
  // nothing half-built.
  compiled_ = std::move(compiled);
}

const std::string& Regex::pattern() const { return compiled_->source; }

size_t Regex::groupCount() const { return compiled_->groupCount; }

bool Regex::fullMatch(std::string_view text) const {
  // All mutable matching state lives in this per-call Session, which is why one Regex can serve
  // many threads.
  Session session(*compiled_->pattern, compiled_->options, compiled_->source, text);
  return session.matches();
}

bool Regex::search(std::string_view text) const {
  Session session(*compiled_->pattern, compiled_->options, compiled_->source, text);
  return session.find();
}

std::optional<Match> Regex::firstMatch(std::string_view text) const {
  Session session(*compiled_->pattern, compiled_->options, compiled_->source, text);
  if (!session.find()) return std::nullopt;
  return session.current();
}

std::vector<Match> Regex::allMatches(std::string_view text) const {
  Session session(*compiled_->pattern, compiled_->options, compiled_->source, text);
  std::vector<Match> matches;
  while (session.find()) matches.push_back(session.current());
  return matches;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  Session session(*compiled_->pattern, compiled_->options, compiled_->source, text);
  return session.replaceAll(replacement);
}

}  // namespace bv::text
