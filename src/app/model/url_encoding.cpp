/*
 * Percent-encodes each byte outside the unreserved letters, digits and "-._~", except bytes the
 * caller also allows. Path, form and query strings are built from it.
 */
#include "app/model/url_encoding.h"

namespace bv {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view alsoAllowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // '%' is escaped even when allowed, so the output never holds a bare percent that would read
    // as an escape.
    if (isUnreserved(byte) || (byte != '%' && alsoAllowed.find(c) != std::string_view::npos)) {
      out += c;
    } else {
      out += '%';
      // A space (0x20) becomes "%20"; each byte of a multibyte UTF-8 character is escaped on its
      // own.
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// Sub-delimiters, ':', '@' and '/' stay literal, so a path keeps its segments.
std::string encodePath(std::string_view path) { return percentEncode(path, "!$&'()*+,;=:@/"); }

std::string formEncoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    // Nothing extra is allowed, so '&', '=' and spaces inside a name or value are escaped, a space
    // as "%20".
    out += percentEncode(name) + "=" + percentEncode(value);
  }
  return out;
}

std::string encodeQueryItems(const std::vector<QueryItem>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const QueryItem& item = items[i];
    // By position: an item can encode to nothing and still needs its separator.
    if (i > 0) out += '&';
    out += percentEncode(item.name);
    // An item without a value gives only its name; an empty value gives "name=".
    if (item.value) out += "=" + percentEncode(*item.value);
  }
  return out;
}

}  // namespace bv
