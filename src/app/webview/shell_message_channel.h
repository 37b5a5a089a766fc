#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/model/web/navigation_policy.h"

namespace bv::webview {

// The page's channel to the app.
inline constexpr const char* kShellChannelName = "brivantaShell";
// The script world that alone holds the channel's handler. Pages cannot run
// code in it; only the channel's own script does, and only in frames of the
// server's origin.
inline constexpr const char* kShellScriptWorld = "com.brivanta.mac.shell";

// What the channel's script hands over: the address of the frame that sent
// the message (read in the script world, where the page cannot change it)
// and the body as JSON text.
struct ShellScriptMessage {
  std::optional<std::string> frameURL;
  std::optional<std::string> bodyJSON;
};

// Puts the channel on the content manager. Frames of the server's origin get
// window.webkit.messageHandlers.brivantaShell.postMessage(body), which
// passes the body through a document event to the script world's handler.
// Other frames get nothing: no page-facing object, and no listener that
// would forward their events.
//
// The engine's frame patterns name a scheme and host but no port, so each
// script also checks the frame's whole origin before it does anything.
void installShellMessageChannel(WebKitUserContentManager* manager, const NavigationPolicy& origin);

// The channel's message as its script sent it; empty parts when it is not
// in that form.
ShellScriptMessage readShellScriptMessage(std::string_view text);

// The origin as a page reads it (location.origin): no port when it is the
// scheme's own.
std::string serializedOrigin(const NavigationPolicy& origin);

}  // namespace bv::webview
