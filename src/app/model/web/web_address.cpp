/*
 * Reads an address through splitURL into a WebAddress, lowercasing the scheme and host,
 * percent-decoding the host and path, checking the port against the TCP range and splitting the
 * path into separately decoded components. The two trimming helpers give back the text unchanged
 * whenever splitURL rejects it.
 */
#include "app/model/web/web_address.h"

#include <charconv>

namespace bv {

namespace {

// valid is set to true first, so an absent or empty port counts as valid and yields none. Digits
// that don't parse to the end, such as "80a", or that exceed 65535 set it to false.
std::optional<std::int64_t> readPort(const std::optional<std::string>& digits, bool& valid) {
  valid = true;
  if (!digits || digits->empty()) return std::nullopt;
  std::int64_t port = 0;
  const auto* end = digits->data() + digits->size();
  const auto [stop, error] = std::from_chars(digits->data(), end, port);
  if (error != std::errc() || stop != end || port > 65535) {
    valid = false;
    return std::nullopt;
  }
  return port;
}

}  // namespace

std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change; the bytes of a multi-byte UTF-8 character fall outside 'A'..'Z'
    // and stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::int64_t WebAddress::effectivePort() const {
  if (port) return *port;
  return scheme == "https" ? 443 : 80;
}

std::optional<WebAddress> readWebAddress(std::string_view url) {
  auto parts = splitURL(url);
  if (!parts) return std::nullopt;
  WebAddress address;
  if (parts->scheme) address.scheme = asciiLowercased(*parts->scheme);
  if (parts->host && !parts->host->empty()) {
    auto host = percentDecode(*parts->host);
    if (!host) return std::nullopt;
    if (!host->empty()) address.host = asciiLowercased(*host);
  }
  bool portValid = true;
  address.port = readPort(parts->port, portValid);
  if (!portValid) return std::nullopt;

  auto path = percentDecode(parts->path);
  if (!path) return std::nullopt;
  address.path = std::move(*path);

  std::string_view rest = parts->path;
  // For example, "/a%2Fb//c" gives "/", "a/b", "c": empty segments between slashes are skipped,
  // and each segment is decoded on its own.
  if (rest.starts_with('/')) address.pathComponents.emplace_back("/");
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (!segment.empty()) {
      auto decoded = percentDecode(segment);
      if (!decoded) return std::nullopt;
      address.pathComponents.push_back(std::move(*decoded));
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  address.parts = std::move(*parts);
  return address;
}

std::string withoutFragment(std::string_view url) {
  if (!splitURL(url)) return std::string(url);
  // The first '#' in the raw text starts the fragment; when there is none, find gives npos and the
  // whole address is kept.
  return std::string(url.substr(0, url.find('#')));
}

std::string withoutQueryAndFragment(std::string_view url) {
  if (!splitURL(url)) return std::string(url);
  return std::string(url.substr(0, url.find_first_of("?#")));
}

}  // namespace bv
