#pragma once

#include <string_view>

namespace bv::log {

// Severity of a record. Debug records are shown only when asked for, as
// GLib does: G_MESSAGES_DEBUG names the domain (or "all").
enum class Level { debug, info, warning, error };

// One domain per subsystem, so that a user can ask for one of them.
namespace domain {
inline constexpr std::string_view core = "brivanta-core";
inline constexpr std::string_view api = "brivanta-api";
inline constexpr std::string_view runner = "brivanta-runner";
inline constexpr std::string_view localtools = "brivanta-localtools";
inline constexpr std::string_view app = "brivanta-app";
inline constexpr std::string_view bridge = "brivanta-bridge";
inline constexpr std::string_view host = "brivanta-host";
inline constexpr std::string_view platform = "brivanta-platform";
inline constexpr std::string_view settings = "brivanta-settings";
inline constexpr std::string_view evidence = "brivanta-evidence";
inline constexpr std::string_view computeruse = "brivanta-computeruse";
}  // namespace domain

// Where records go. The default writes one line to standard error (tests,
// the native host); the app routes records into GLib's structured log.
using Sink = void (*)(Level level, std::string_view domain, std::string_view message);

// Replaces the sink; called once at start-up, before other threads log.
void setSink(Sink sink);

// The default sink.
void writeToStandardError(Level level, std::string_view domain, std::string_view message);

// True when G_MESSAGES_DEBUG asks for debug records of the domain.
bool debugWanted(std::string_view domain);

// A record. Messages say what failed and what happens next; they never hold
// a token, key, proof, file content or tool input or output.
void write(Level level, std::string_view domain, std::string_view message);

inline void debug(std::string_view domain, std::string_view message) { write(Level::debug, domain, message); }
inline void info(std::string_view domain, std::string_view message) { write(Level::info, domain, message); }
inline void warning(std::string_view domain, std::string_view message) { write(Level::warning, domain, message); }
inline void error(std::string_view domain, std::string_view message) { write(Level::error, domain, message); }

}  // namespace bv::log
