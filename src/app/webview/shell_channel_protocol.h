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
// A workspace document announces each one it asks for (window.open, a link
// or a form aimed at a new window) to its web process before the engine
// hears of it; the app then asks that process, with a user message of this
// name whose parameter is the window's address, whether a workspace
// document announced it. The answer is a boolean, true once per
// announcement.
inline constexpr const char* kNewWindowQuestionName = "brivantaShell.newWindow";
inline constexpr const char* kNewWindowQuestionType = "s";
inline constexpr const char* kNewWindowAnswerType = "b";

}  // namespace bv::webview
