#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The outcome of one redaction.
struct PIIRedactionResult {
  std::string text;
  int count = 0;
  // Categories that replaced something, without repeats, ascending.
  std::vector<std::string> categories;
  bool operator==(const PIIRedactionResult&) const = default;
};

// Keeps secrets and personal data on this computer: tells sensitive paths
// apart and rewrites text that leaves it. Stateless; safe from any thread.
namespace LocalPIIGuard {

// A folder name followed directly by a name inside it.
struct DeniedPair {
  std::string_view folder;
  std::string_view name;
};

// What isDeniedPath refuses, all in lower case, for tools that walk folders
// themselves and must leave out the same things. A path is denied when any
// of its components is one of `names`, begins with one of `namePrefixes`, is
// one of `directories`, or has one of `extensions` after its last dot; or
// when two neighbouring components form one of `pairs`.
struct DeniedNames {
  std::span<const std::string_view> names;
  std::span<const std::string_view> namePrefixes;
  std::span<const std::string_view> extensions;  // without the dot
  std::span<const std::string_view> directories;
  std::span<const DeniedPair> pairs;
};
const DeniedNames& deniedNames();

// True when a path (relative to an approved folder, "/" or "\" separated)
// names or lies inside something sensitive. Compared without letter case.
bool isDeniedPath(std::string_view path);

// Replaces private keys, tokens, credentials, secret assignments and social
// security numbers by "[REDACTED:<category>]". A private-key block cut short
// (no end marker, or no begin marker before an end marker) is redacted to the
// end (or from the start) of the text. `lineBatch` is for texts that
// redact(lines) joined: there no match crosses a line feed.
PIIRedactionResult redact(std::string_view text, bool lineBatch);

// One redacted text per input, in order; the same result as redacting each
// alone, with one pass per rule for the whole list.
std::vector<std::string> redact(const std::vector<std::string>& lines);

}  // namespace LocalPIIGuard

}  // namespace bv
