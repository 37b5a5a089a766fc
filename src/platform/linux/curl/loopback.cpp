/*
 * Decides whether a host name, or the host of a URL, names the local machine. The URL is parsed
 * with libcurl's URL API and its host passed to the host check. That check strips brackets and one
 * trailing dot, then tries the localhost names, an IPv4 literal and an IPv6 literal, in that
 * order.
 */
#include "platform/linux/curl/loopback.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

namespace bv {

namespace {

// Case folding covers only A to Z, so UTF-8 bytes are compared as they are.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  // "[::1]" becomes "::1" so that inet_pton can read it.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (equalsIgnoringCase(host, "localhost")) return true;
  constexpr std::string_view suffix = ".localhost";
  // The size check needs a label before the suffix: "a.localhost" matches, but ".localhost" alone
  // does not.
  if (host.size() > suffix.size() && equalsIgnoringCase(host.substr(host.size() - suffix.size()), suffix)) return true;

  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

bool isLoopbackURL(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  // A URL that libcurl cannot parse counts as not loopback.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
  const bool loopback = isLoopbackHost(host);
  curl_free(host);
  return loopback;
}

}  // namespace bv
