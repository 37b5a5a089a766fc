#include "app/webview/shell_message_channel.h"

#include "app/model/web/web_address.h"
#include "core/json/errors.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/log/log.h"
#include "core/text/number_text.h"

namespace bv::webview {

namespace {

// Dispatched on the frame's document: only code of that same document can
// send it, and only the script world of that document listens.
constexpr std::string_view kEventName = "com.brivanta.mac.shell-message";

// Runs in the page's own world: the object the workspace page calls.
constexpr std::string_view kPageScript = R"JS((() => {
  if (location.origin !== ORIGIN) return;
  const channel = Object.freeze({
    postMessage(body) {
      const text = JSON.stringify(body);
      document.dispatchEvent(new CustomEvent(EVENT, { detail: text === undefined ? null : text }));
    },
  });
  const webkit = window.webkit || {};
  const handlers = webkit.messageHandlers || {};
  Object.defineProperty(handlers, 'brivantaShell', { value: channel, enumerable: true });
  if (!webkit.messageHandlers) Object.defineProperty(webkit, 'messageHandlers', { value: handlers, enumerable: true });
  if (!window.webkit) Object.defineProperty(window, 'webkit', { value: webkit, enumerable: true });
})();
)JS";

// Runs in the channel's script world, which holds the real handler.
constexpr std::string_view kWorldScript = R"JS((() => {
  if (location.origin !== ORIGIN) return;
  const handler = window.webkit.messageHandlers.brivantaShell;
  document.addEventListener(EVENT, (event) => {
    const body = typeof event.detail === 'string' ? event.detail : null;
    handler.postMessage(JSON.stringify({ frame: location.href, body }));
  });
})();
)JS";

std::string withConstants(std::string_view script, const std::string& origin) {
  std::string out;
  const std::string originLiteral = json::write(json::Value(origin));
  const std::string eventLiteral = json::write(json::Value(kEventName));
  for (std::size_t i = 0; i < script.size();) {
    if (script.substr(i, 6) == "ORIGIN") {
      out += originLiteral;
      i += 6;
    } else if (script.substr(i, 5) == "EVENT") {
      out += eventLiteral;
      i += 5;
    } else {
      out += script[i++];
    }
  }
  return out;
}

std::string framePattern(const NavigationPolicy& origin) { return origin.scheme + "://" + origin.host + "/*"; }

}  // namespace

std::string serializedOrigin(const NavigationPolicy& origin) {
  const std::int64_t schemePort = origin.scheme == "https" ? 443 : 80;
  std::string serialized = origin.scheme + "://" + origin.host;
  if (origin.port != schemePort) serialized += ":" + text::decimal(origin.port);
  return serialized;
}

void installShellMessageChannel(WebKitUserContentManager* manager, const NavigationPolicy& origin) {
  const std::string originText = serializedOrigin(origin);
  const std::string pattern = framePattern(origin);
  const char* const allowList[] = {pattern.c_str(), nullptr};

  webkit_user_content_manager_register_script_message_handler_in_world(manager, kShellChannelName, kShellScriptWorld);
  const std::string worldScript = withConstants(kWorldScript, originText);
  WebKitUserScript* inWorld = webkit_user_script_new_for_world(
      worldScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kShellScriptWorld, allowList, nullptr);
  webkit_user_content_manager_add_script(manager, inWorld);
  webkit_user_script_unref(inWorld);

  const std::string pageScript = withConstants(kPageScript, originText);
  WebKitUserScript* inPage = webkit_user_script_new(pageScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
  webkit_user_content_manager_add_script(manager, inPage);
  webkit_user_script_unref(inPage);
}

ShellScriptMessage readShellScriptMessage(std::string_view text) {
  ShellScriptMessage message;
  try {
    const json::Value envelope = json::parse(text);
    if (!envelope.isObject()) return message;
    const auto& members = envelope.asObject();
    if (const auto frame = members.find("frame"); frame != members.end() && frame->second.isString()) {
      message.frameURL = frame->second.asString();
    }
    if (const auto body = members.find("body"); body != members.end() && body->second.isString()) {
      message.bodyJSON = body->second.asString();
    }
  } catch (const json::DecodeError& error) {
    // Only the channel's own script writes this text, and the page cannot
    // run code where it runs; an unreadable one is dropped like any
    // message that does not fit.
    log::debug(log::domain::app,
               "a message of the page channel is not JSON (" + std::string(error.what()) + "); it is dropped");
  }
  return message;
}

}  // namespace bv::webview
