/*
 * Splits an address into scheme, user info, host, port, path, query and fragment. It slices the
 * text into views, checks each part's characters and percent sequences, and copies the views into
 * a URLParts only when every part passes. splitViews peels the parts from the outside in: scheme,
 * fragment, query, then the authority after "//", and what is left is the path. queryItems and
 * percentDecode decode query text on their own.
 */
#include "core/net/url_parts.h"

#include <algorithm>

namespace bv {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=': return true;
    default: return false;
  }
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or a
// well-formed percent sequence.
bool isEncodedText(std::string_view text, std::string_view extra) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A "%" needs two hex digits after it: "%4" (size 2) fails because 0 + 2 >= 2, while "%41"
      // passes and i skips both digits.
      if (i + 2 >= text.size()) return false;
      if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
    } else if (!isUnreserved(c) && !isSubDelim(c) && std::ranges::find(extra, c) == extra.end()) {
      return false;
    }
  }
  return true;
}

bool isScheme(std::string_view text) {
  // The first character must be a letter, so "1x:y" is no address at all.
  if (text.empty() || !isAlpha(text.front())) return false;
  for (char c : text) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool isIPLiteral(std::string_view host) {
  // "[" IPv6 or IPvFuture "]": hexadecimal digits, ":" and "." for the first,
  // "v" followed by unreserved, sub-delimiters and ":" for the second.
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inner = host.substr(1, host.size() - 2);
  if (inner.front() == 'v' || inner.front() == 'V') {
    // This form refuses "%", which isEncodedText alone would let through as a percent sequence.
    return isEncodedText(inner, ":") && inner.find('%') == std::string_view::npos;
  }
  for (char c : inner) {
    if (!isHex(c) && c != ':' && c != '.') return false;
  }
  return inner.find(':') != std::string_view::npos;
}

// The parts of an address as views of its text.
struct PartViews {
  std::optional<std::string_view> scheme, user, password, host, port;
  std::string_view path;
  std::optional<std::string_view> query, fragment;
};

bool splitAuthority(std::string_view authority, PartViews& parts) {
  std::string_view hostPort = authority;
  // The last "@" ends the user info, so an earlier "@" fails isEncodedText unless percent-encoded.
  // The first ":" splits user from password, and the password may hold more colons.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    if (!isEncodedText(userInfo, ":")) return false;
    const auto colon = userInfo.find(':');
    parts.user = userInfo.substr(0, colon);
    if (colon != std::string_view::npos) parts.password = userInfo.substr(colon + 1);
    hostPort = authority.substr(at + 1);
  }
  std::string_view host = hostPort;
  size_t portStart = std::string_view::npos;
  // A bracketed host ends at the first "]", which must end the authority or be followed by ":" and
  // a port.
  if (!hostPort.empty() && hostPort.front() == '[') {
    const auto close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    host = hostPort.substr(0, close + 1);
    if (close + 1 < hostPort.size()) {
      if (hostPort[close + 1] != ':') return false;
      portStart = close + 2;
    }
    if (!isIPLiteral(host)) return false;
  } else {
    const auto colon = hostPort.find(':');
    // Without brackets the first ":" starts the port; "example.com:" leaves an empty port, which
    // passes.
    if (colon != std::string_view::npos) {
      host = hostPort.substr(0, colon);
      portStart = colon + 1;
    }
    if (!isEncodedText(host, "")) return false;
  }
  if (portStart != std::string_view::npos) {
    const std::string_view port = hostPort.substr(portStart);
    for (char c : port) {
      if (!isDigit(c)) return false;
    }
    parts.port = port;
  }
  parts.host = host;
  return true;
}

std::optional<PartViews> splitViews(std::string_view text) {
  PartViews parts;
  std::string_view rest = text;

  // A scheme ends at the first ":" that comes before any "/", "?" or "#".
  const auto colon = rest.find(':');
  const auto delimiter = rest.find_first_of("/?#");
  // In "a/b:c" the "/" comes before the ":", so there is no scheme and the whole text is path; in
  // "mailto:x@y" the scheme is "mailto".
  if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
    const std::string_view scheme = rest.substr(0, colon);
    // Not a scheme, and a relative path's first segment cannot hold a ":".
    if (!isScheme(scheme)) return std::nullopt;
    parts.scheme = scheme;
    rest.remove_prefix(colon + 1);
  }

  // The fragment goes first, so a "?" after "#" stays in it: "p?q#f?g" gives query "q" and
  // fragment "f?g".
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (!isEncodedText(fragment, ":@/?")) return std::nullopt;
    parts.fragment = fragment;
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (!isEncodedText(query, ":@/?")) return std::nullopt;
    parts.query = query;
    rest = rest.substr(0, question);
  }
  // Query and fragment are already cut off, so the authority ends at the next "/" or the end; a
  // bare "//" gives an empty host.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (!splitAuthority(rest.substr(0, slash), parts)) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  // An empty rest is a valid empty path, so even an empty string passes.
  if (!isEncodedText(rest, ":@/")) return std::nullopt;
  parts.path = rest;
  return parts;
}

}  // namespace

std::string URLParts::hostAndPort() const {
  if (!host) return {};
  return *host + (port && !port->empty() ? ":" + *port : "");
}

std::string URLParts::withoutQueryAndFragment() const {
  std::string out;
  if (scheme) out += *scheme + ":";
  if (host) {
    out += "//";
    if (user) {
      out += *user;
      if (password) out += ":" + *password;
      out += "@";
    }
    out += *host;
    // Unlike hostAndPort, a present but empty port still writes its ":".
    if (port) out += ":" + *port;
  }
  out += path;
  return out;
}

std::optional<URLParts> splitURL(std::string_view text) {
  const std::optional<PartViews> views = splitViews(text);
  if (!views) return std::nullopt;
  const auto copy = [](std::optional<std::string_view> part) {
    return part ? std::optional<std::string>(*part) : std::nullopt;
  };
  return URLParts{copy(views->scheme), copy(views->user),        copy(views->password), copy(views->host),
                  copy(views->port),   std::string(views->path), copy(views->query),    copy(views->fragment)};
}

bool isURL(std::string_view text) { return splitViews(text).has_value(); }

std::optional<std::string> percentDecode(std::string_view text) {
  auto hexValue = [](char c) -> int {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A "%" without two hex digits after it fails the whole decode; "+" stays as it is.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%4A" gives 4 * 16 + 10 = 74; any byte, zero included, may come out.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<std::vector<QueryItem>> queryItems(std::string_view query) {
  std::vector<QueryItem> items;
  // An empty query gives no items, but "a&" gives two, the second with an empty name.
  if (query.empty()) return items;
  while (true) {
    const auto amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const auto equals = item.find('=');
    auto name = percentDecode(item.substr(0, equals));
    if (!name) return std::nullopt;
    std::optional<std::string> value;
    // An item without "=" has no value, while "a=" has an empty one, so callers can tell the two
    // apart.
    if (equals != std::string_view::npos) {
      value = percentDecode(item.substr(equals + 1));
      if (!value) return std::nullopt;
    }
    items.push_back({std::move(*name), std::move(value)});
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return items;
}

}  // namespace bv
