/*
 * Picks the server origin and builds the browser addresses from it. load reads the BvServerOrigin
 * default and the built-in origin. resolve tries the override, then the bundled origin, then the
 * local default. normalizedOrigin rebuilds each candidate from scheme, host and port only, so
 * every kept value has one form. signInURL and pairURL append encoded query items to that origin.
 */
#include "app/model/app/shell_config.h"

#include <array>

#include "app/model/app/url_encoding.h"
#include "app/model/web/web_address.h"
#include "bv/bundle_info.h"
#include "core/net/url_parts.h"
#include "core/settings/defaults.h"
#include "core/text/number_text.h"
#include "core/text/trim.h"

namespace bv {

namespace {

constexpr std::string_view kOriginKey = "BvServerOrigin";
// The IPv6 loopback is listed with and without brackets, so the match holds whichever form the
// parsed host has.
constexpr std::array<std::string_view, 4> kLoopbackHosts = {"localhost", "127.0.0.1", "::1", "[::1]"};

// A host that an origin can carry as written: an IP literal, or a name of
// unreserved characters and sub-delimiters. A decoded "/", "@" or ":" would
// turn the rebuilt origin into another address.
bool isPlainHost(std::string_view host) {
  if (host.starts_with('[')) return true;  // checked by the splitter
  for (const char c : host) {
    const bool unreserved =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    // Only lower-case letters pass, and "%" fails: a host that reaches here with capitals or
    // escapes is refused.
    if (!unreserved && std::string_view("!$&'()*+,;=").find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

ShellConfig ShellConfig::load(const Defaults& defaults) { return load(defaults, bundle::kServerOrigin); }

ShellConfig ShellConfig::load(const Defaults& defaults, std::string_view bundledOrigin) {
  const auto override = defaults.string(kOriginKey);
  std::optional<std::string_view> bundled;
  // An empty built-in origin counts as none, so resolve goes on to the default.
  if (!bundledOrigin.empty()) bundled = bundledOrigin;
  std::optional<std::string_view> overrideText;
  if (override) overrideText = *override;
  return ShellConfig{resolve(bundled, overrideText)};
}

std::string ShellConfig::resolve(std::optional<std::string_view> bundledOrigin,
                                 std::optional<std::string_view> override) {
  if (override) {
    // An unusable override falls through to the bundled origin rather than failing the load.
    if (auto origin = normalizedOrigin(*override, false)) return *origin;
  }
  if (bundledOrigin) {
    if (auto origin = normalizedOrigin(*bundledOrigin, true)) return *origin;
  }
  return std::string(defaultOrigin);
}

std::optional<std::string> ShellConfig::normalizedOrigin(std::string_view text, bool allowInsecureHTTP) {
  const std::string trimmed = text::trimWhitespace(text);
  const auto address = readWebAddress(trimmed);
  if (!address) return std::nullopt;
  const auto& parts = address->parts;
  if (address->scheme != "https" && address->scheme != "http") return std::nullopt;
  if (!address->host || !isPlainHost(*address->host)) return std::nullopt;
  if (parts.user || parts.password || parts.query || parts.fragment) return std::nullopt;
  // A bare "/" path is accepted, but the origin below is rebuilt without it.
  if (!parts.path.empty() && parts.path != "/") return std::nullopt;
  if (address->scheme == "http" && !allowInsecureHTTP) {
    bool loopback = false;
    for (const auto host : kLoopbackHosts) loopback = loopback || *address->host == host;
    if (!loopback) return std::nullopt;
  }
  std::string origin = *address->scheme + "://" + *address->host;
  if (address->port) origin += ":" + text::decimal(*address->port);
  return origin;
}

std::string ShellConfig::signInURL(std::string_view state, std::string_view codeChallenge) const {
  return serverOrigin + "/desktop/sign-in?" +
         encodeQueryItems({{"state", std::string(state)},
                           {"code_challenge", std::string(codeChallenge)},
                           {"code_challenge_method", "S256"}});
}

std::string ShellConfig::pairURL(std::string_view state, std::string_view codeChallenge, std::string_view jkt,
                                 std::string_view workspace) const {
  // Unlike sign-in, this sends no code_challenge_method and adds jkt and the workspace to the
  // query.
  return serverOrigin + "/desktop/pair?" +
         encodeQueryItems({{"state", std::string(state)},
                           {"code_challenge", std::string(codeChallenge)},
                           {"jkt", std::string(jkt)},
                           {"workspace", std::string(workspace)}});
}

}  // namespace bv
