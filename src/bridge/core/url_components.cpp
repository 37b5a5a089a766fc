/*
 * Splits a URI reference into its RFC 3986 parts as written, checking each part's characters as it
 * goes. parseURLComponents peels parts off in order: the fragment after the first "#", the query
 * after the first "?" in what remains, a scheme before a colon that precedes any slash, then an
 * authority after "//" up to the next slash, leaving the path. parseAuthority splits user info,
 * host (a bracketed IP literal or a plain name) and port. Any character outside a part's allowed
 * set empties the whole result.
 */
#include "bridge/core/url_components.h"

namespace bv {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a
// "%" and two hexadecimal digits.
bool allowed(std::string_view text, std::string_view extra) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A "%" needs two characters after it: in "a%2" the "%" is at 1, 1 + 2 equals the size 3, so
      // the text is refused.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      // Skips the two hex digits; the loop's ++i then moves past the second.
      i += 2;
      continue;
    }
    if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool isScheme(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) return false;
  for (char c : text) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Only the character set and at least one colon are checked, so "[::1]" passes.
bool isIPLiteral(std::string_view text) {
  // "[" IPv6 address "]"; the future-version form is not accepted.
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  const std::string_view inside = text.substr(1, text.size() - 2);
  if (inside.find(':') == std::string_view::npos) return false;
  for (char c : inside) {
    if (!isHex(c) && c != ':' && c != '.') return false;
  }
  return true;
}

bool parseAuthority(std::string_view authority, URLComponents& out) {
  // The first "@" ends the user info, which may itself contain ":".
  if (const size_t at = authority.find('@'); at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    if (!allowed(userInfo, ":")) return false;
    out.userInfo = std::string(userInfo);
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // A bracketed host ends at the first "]"; anything after it must be a port.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    if (!isIPLiteral(host)) return false;
    authority.remove_prefix(close + 1);
  } else {
    const size_t colon = authority.find(':');
    // With no colon, npos makes substr take the whole remainder as the host.
    host = authority.substr(0, colon);
    if (!allowed(host, "")) return false;
    authority.remove_prefix(colon == std::string_view::npos ? authority.size() : colon);
  }
  out.host = std::string(host);
  // Whatever follows the host must begin with ":"; e.g. "[::1]x" fails here, while "h:" gives an
  // empty port.
  if (!authority.empty()) {
    if (authority.front() != ':') return false;
    const std::string_view port = authority.substr(1);
    for (char c : port) {
      if (!isDigit(c)) return false;
    }
    out.port = std::string(port);
  }
  return true;
}

}  // namespace

std::optional<URLComponents> parseURLComponents(std::string_view text) {
  URLComponents out;
  std::string_view rest = text;

  // The fragment is cut first, so "a#b?c" yields the fragment "b?c" and no query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (!allowed(fragment, ":@/?")) return std::nullopt;
    out.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (!allowed(query, ":@/?")) return std::nullopt;
    out.query = std::string(query);
    rest = rest.substr(0, question);
  }
  // A colon before the first slash ends a scheme; a relative reference may
  // not have one in its first segment.
  if (const size_t colon = rest.find(':'); colon != std::string_view::npos && colon < rest.find('/')) {
    const std::string_view scheme = rest.substr(0, colon);
    if (!isScheme(scheme)) return std::nullopt;
    out.scheme = std::string(scheme);
    rest.remove_prefix(colon + 1);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (!parseAuthority(rest.substr(0, slash), out)) return std::nullopt;
    // With no slash the whole remainder was the authority, leaving an empty path.
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
  }
  if (!allowed(rest, ":@/")) return std::nullopt;
  out.path = std::string(rest);
  return out;
}

}  // namespace bv
