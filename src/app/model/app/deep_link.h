#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// Where one of the app's own links ("com.brivanta.mac:") leads.
struct DeepLinkRoute {
  enum class Kind { run, path, capture, settings };
  Kind kind = Kind::capture;
  // The run id of `run`; the workspace path of `path` ("/w/" + slug, or
  // "/w/" + slug + "/agent/runs/" + run id); empty otherwise.
  std::string value;

  static DeepLinkRoute run(std::string runId) { return {Kind::run, std::move(runId)}; }
  static DeepLinkRoute path(std::string path) { return {Kind::path, std::move(path)}; }
  static DeepLinkRoute capture() { return {Kind::capture, {}}; }
  static DeepLinkRoute settings() { return {Kind::settings, {}}; }
  bool operator==(const DeepLinkRoute&) const = default;
};

namespace DeepLink {

// None for anything but a recognised link, the browser callbacks of sign-in
// and pairing included. A slug or run id must each be one safe path segment.
std::optional<DeepLinkRoute> route(std::string_view url);

}  // namespace DeepLink

}  // namespace bv
