#pragma once

#include <optional>
#include <string>

namespace bv {

// What the main window shows.
struct AppPhase {
  enum class Kind {
    welcome,          // the sign-in button, with an optional notice above it
    failed,           // a failure message and Retry
    starting,         // launching; the web view loads its first page
    finishingSignIn,  // the browser's code is exchanged inside the web view
    signedIn,         // a workspace or the workspace setup page
  };

  Kind kind = Kind::starting;
  std::optional<std::string> notice;  // welcome only
  std::string message;                // failed only

  static AppPhase welcome(std::optional<std::string> notice = std::nullopt) {
    return {Kind::welcome, std::move(notice), {}};
  }
  static AppPhase failed(std::string message) { return {Kind::failed, std::nullopt, std::move(message)}; }
  static AppPhase starting() { return {}; }
  static AppPhase finishingSignIn() { return {Kind::finishingSignIn, std::nullopt, {}}; }
  static AppPhase signedIn() { return {Kind::signedIn, std::nullopt, {}}; }

  bool operator==(const AppPhase&) const = default;
};

// How far pairing this computer with a workspace has come.
struct PairingPhase {
  enum class Kind { idle, preparing, prompting, exchanging, paired, failed };

  Kind kind = Kind::idle;
  std::string message;      // failed, and at times prompting: shown to the user
  bool keyCreated = false;  // failed only: false when the device key could not be prepared

  static PairingPhase idle() { return {}; }
  static PairingPhase preparing() { return {Kind::preparing, {}, false}; }
  // With a message: what the browser step is told while it goes on waiting.
  static PairingPhase prompting(std::string message = {}) { return {Kind::prompting, std::move(message), false}; }
  static PairingPhase exchanging() { return {Kind::exchanging, {}, false}; }
  static PairingPhase paired() { return {Kind::paired, {}, false}; }
  static PairingPhase failed(std::string message, bool keyCreated) {
    return {Kind::failed, std::move(message), keyCreated};
  }

  bool operator==(const PairingPhase&) const = default;
};

}  // namespace bv
