#pragma once

// What the app and its web process extension (extension/shell_channel_extension.cpp)
// agree on. The extension carries the page's channel in the web process, so
// that the app's own process hears the page's messages as plain values and
// runs no script engine of its own.

namespace bv::webview {

// The extension's folder beside the app's program; the engine loads every
// module in it into each web process.
inline constexpr const char* kShellExtensionFolder = "brivanta-web-extensions";
inline constexpr const char* kShellExtensionFile = "brivanta-shell-channel.so";

// The extension's start-up data: the workspace origin as a page reads it
// (location.origin), a string. Only frames of that origin get the channel.
inline constexpr const char* kShellExtensionDataType = "s";

// Each message the page posts to window.webkit.messageHandlers.brivantaShell
// reaches the app as a user message of this name whose parameters are
// (frame address, frame's security origin as self.origin writes it, body as
// JSON text), each absent when there was none.
inline constexpr const char* kShellMessageName = "brivantaShell";
inline constexpr const char* kShellMessageType = "(msmsms)";

// The engine does not tell the app which document asked for a new window.
// The page's process notes each request of a workspace document for one,
// in order with the engine's own messages (see
// app/model/web/new_window_requests.h):
// - a user message of this name, (token, kind, address): the document is
//   about to call window.open (kind "open"), or an event of a link or form
//   aimed at a new window begins (kind "follow"). The token numbers the
//   requests of one page.
inline constexpr const char* kWindowRequestName = "brivantaShell.windowRequest";
inline constexpr const char* kWindowRequestType = "(uss)";
inline constexpr const char* kWindowRequestOpen = "open";
inline constexpr const char* kWindowRequestFollow = "follow";
// - a user message of this name, (token): the time of that request's
//   window is over: its window.open returned, the turn of its link's event
//   ended, or the engine's timer that sends its form has run.
inline constexpr const char* kWindowRequestEndedName = "brivantaShell.windowRequestEnded";
inline constexpr const char* kWindowRequestEndedType = "(u)";
// The app asks the page, with a user message of this name whose parameter
// is the token, whether the page let the request go ahead (its event was
// not cancelled); the question reaches the page's process once the turn
// that made the request is over, and a form's answer waits for the engine's
// timer that sends the form. Once per request; a request whose document
// went first answers with an error.
inline constexpr const char* kWindowRequestSettleName = "brivantaShell.windowRequestSettle";
inline constexpr const char* kWindowRequestSettleType = "u";
inline constexpr const char* kWindowRequestSettledType = "b";

}  // namespace bv::webview
