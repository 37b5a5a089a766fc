#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/model/web/navigation_policy.h"
#include "app/model/web/new_window_requests.h"
#include "app/webview/shell_channel_protocol.h"

namespace bv::webview {

// What the channel hands over: the address and the security origin of the
// document that sent the message (read where the page cannot change them)
// and the body as JSON text.
struct ShellScriptMessage {
  std::optional<std::string> frameURL;
  std::optional<std::string> frameOrigin;
  std::optional<std::string> bodyJSON;
};

// The folder of the channel's web process extension: beside this process's
// own program, never a folder found from the environment. None when the
// program's own path cannot be read.
std::optional<std::filesystem::path> shellExtensionFolderBesideSelf();

// Has the context's web processes load the channel's extension from
// `extensionFolder` (see shell_channel_protocol.h): the workspace's own
// documents (security origin and address on the server's origin) get
// window.webkit.messageHandlers.brivantaShell.postMessage(body), whose
// messages reach the views of the context as "user-message-received" (read
// them with readShellMessage). Other documents get nothing. Must come
// before the context's first view loads. A folder without the extension is
// logged, and the page's messages then go unheard.
void installShellMessageChannel(WebKitWebContext* context, const NavigationPolicy& origin,
                                const std::optional<std::filesystem::path>& extensionFolder);

// The channel's message; none when `message` is another one, empty parts
// when it is not in the channel's form.
std::optional<ShellScriptMessage> readShellMessage(WebKitUserMessage* message);

// A workspace document's request for a new window, as its web process
// noted it (see shell_channel_protocol.h).
struct WindowRequestNote {
  std::uint32_t token = 0;
  NewWindowRequests::Kind kind = NewWindowRequests::Kind::open;
  std::string url;
};
// The request `message` notes; none when it is another message or not in
// the request's form.
std::optional<WindowRequestNote> readWindowRequest(WebKitUserMessage* message);
// The token of the request whose window's time is over, as `message`
// reports it; none when it is another message.
std::optional<std::uint32_t> readWindowRequestEnded(WebKitUserMessage* message);

// Asks the page's web process whether the page let the request `token` go
// ahead; the process answers once the turn that made the request is over.
// `answer` gets false when it did not, or when the process cannot tell
// (the page or the process is gone). Called once, on the main thread.
void askWhetherRequestWentAhead(WebKitWebView* view, std::uint32_t token, std::function<void(bool)> answer);

}  // namespace bv::webview
