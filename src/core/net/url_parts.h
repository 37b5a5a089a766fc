#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The components of a URI reference (RFC 3986), split without resolving it
// against anything and kept exactly as written (percent-encoding included).
struct URLParts {
  std::optional<std::string> scheme;
  // Present only when the address has an authority ("//…").
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> host;
  // The digits after the host's ":" (possibly none) when there is a ":".
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The address without its query and fragment (and their separators).
  std::string withoutQueryAndFragment() const;
  // "host[:port]" as the address gives them, for a sentence that names the
  // server; empty without a host.
  std::string hostAndPort() const;

  bool operator==(const URLParts&) const = default;
};

// None when the text is not a URI reference: a character outside the
// grammar (spaces, non-ASCII), a "%" without two hexadecimal digits, a port
// that is not digits, a bad scheme, or a malformed IP literal.
std::optional<URLParts> splitURL(std::string_view text);

// Whether splitURL splits `text` (without copying its parts).
bool isURL(std::string_view text);

// Decodes %HH sequences into bytes; none for a malformed sequence.
std::optional<std::string> percentDecode(std::string_view text);

struct QueryItem {
  std::string name;
  // None when the item has no "=".
  std::optional<std::string> value;
  bool operator==(const QueryItem&) const = default;
};

// The "&"-separated items of a query, names and values percent-decoded
// ("+" stays "+"). An empty query has no items. None when an item does not
// decode.
std::optional<std::vector<QueryItem>> queryItems(std::string_view query);

}  // namespace bv
