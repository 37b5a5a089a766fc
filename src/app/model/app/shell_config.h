#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

class Defaults;

// Which workspace server the app talks to, and the two browser addresses of
// sign-in and pairing.
struct ShellConfig {
  // Always an origin in normal form: "https" or "http", a non-empty
  // lower-case host, an optional port and nothing else (no trailing "/").
  std::string serverOrigin;

  // The local development server.
  static constexpr std::string_view defaultOrigin = "http://127.0.0.1:3000";
  // Names the web view's persistent website data store: every start opens
  // the same one, so the web session survives restarts.
  static constexpr std::string_view websiteDataStoreIdentifier = "7E3A1B6C-9D2F-4E58-BA01-6C4F8D2E5A97";

  // The user default "BvServerOrigin" over the origin built into the app.
  static ShellConfig load(const Defaults& defaults);
  // The same with the built-in origin given (empty: none).
  static ShellConfig load(const Defaults& defaults, std::string_view bundledOrigin);

  // The override (plain "http" only for loopback hosts), else the bundled
  // origin (plain "http" for any host), else the default. An unusable text
  // falls through without a message.
  static std::string resolve(std::optional<std::string_view> bundledOrigin, std::optional<std::string_view> override);

  // The text as an origin in normal form, or none.
  static std::optional<std::string> normalizedOrigin(std::string_view text, bool allowInsecureHTTP);

  std::string signInURL(std::string_view state, std::string_view codeChallenge) const;
  std::string pairURL(std::string_view state, std::string_view codeChallenge, std::string_view jkt,
                      std::string_view workspace) const;

  bool operator==(const ShellConfig&) const = default;
};

}  // namespace bv
