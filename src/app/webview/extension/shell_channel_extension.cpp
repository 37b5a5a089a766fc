// brivanta-shell-channel.so: the page's "brivantaShell" channel, inside the
// web engine's content process. The page's messages go to the app as user
// messages of plain values, so the app's own process never starts a script
// engine to read them.
//
// The workspace's own documents get
// window.webkit.messageHandlers.brivantaShell.postMessage(body), which passes
// the body as JSON text through a document event to a listener in a script
// world of this module's own. Pages cannot run code in that world; the
// listener reads the document's address and origin there and sends them
// with the body to the app. A workspace document is one whose security
// origin (self.origin, which a sandbox makes opaque: "null") is the
// workspace origin and whose own address is an http(s) address on it: a
// sandboxed frame, and a data:, blob:, about:srcdoc, about:blank or
// javascript: document, get nothing, whatever origin they inherit. Other
// documents get nothing: no page-facing object, and no listener that would
// forward their events.
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "app/webview/shell_channel_protocol.h"

namespace {

using bv::webview::kShellMessageName;

// Dispatched on the frame's document: only code of that same document can
// send it, and only this module's world of that document listens.
constexpr const char* kEventName = "com.brivanta.mac.shell-message";

// Runs in the page's own world: the object the workspace page calls.
constexpr const char* kPageScript = R"JS(((ORIGIN, EVENT) => {
  if (self.origin !== ORIGIN || location.origin !== ORIGIN) return;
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
})
)JS";

// Runs in the channel's own world; `send` hands a message to the app. The
// origin is read again at each message: what the app is told is the
// document's origin as the engine holds it then.
constexpr const char* kWorldScript = R"JS(((ORIGIN, EVENT, send) => {
  const isWorkspaceDocument = () =>
    self.origin === ORIGIN && location.origin === ORIGIN && /^https?:$/.test(location.protocol);
  if (!isWorkspaceDocument()) return;
  document.addEventListener(EVENT, (event) => {
    if (!isWorkspaceDocument()) return;
    send(location.href, self.origin, typeof event.detail === 'string' ? event.detail : null);
  });
})
)JS";

struct Channel {
  char* origin;              // as location.origin writes it
  WebKitScriptWorld* world;  // the listener's world
};

// The frame's address is on the origin: it starts with the origin and a
// path. The engine writes addresses in their canonical form.
bool isOnOrigin(const char* uri, const char* origin) {
  const size_t length = std::strlen(origin);
  return uri && std::strncmp(uri, origin, length) == 0 && uri[length] == '/';
}

// The security origin of the frame's document, as its global object reads
// it in `context` (a world the page cannot reach): "null" when opaque.
bool hasOrigin(JSCContext* context, const char* origin) {
  JSCValue* value = jsc_context_evaluate(context, "self.origin", -1);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  const bool same = text && std::strcmp(text, origin) == 0;
  g_free(text);
  g_object_unref(value);
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  return same;
}

// send(frameAddress, frameOrigin, bodyText): strings, or null.
void sendToApp(GPtrArray* arguments, gpointer data) {
  auto* pageRef = static_cast<GWeakRef*>(data);
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(pageRef));
  if (!page) return;  // the page is gone
  constexpr guint kParts = 3;
  char* parts[kParts] = {nullptr, nullptr, nullptr};
  for (guint i = 0; i < kParts && i < arguments->len; ++i) {
    auto* value = static_cast<JSCValue*>(g_ptr_array_index(arguments, i));
    if (jsc_value_is_string(value)) parts[i] = jsc_value_to_string(value);
  }
  WebKitUserMessage* message = webkit_user_message_new(
      kShellMessageName, g_variant_new(bv::webview::kShellMessageType, parts[0], parts[1], parts[2]));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
  for (char* part : parts) g_free(part);
  g_object_unref(page);
}

void freePageRef(gpointer data) {
  auto* pageRef = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(pageRef);
  g_free(pageRef);
}

// Calls the function `script` evaluates to in `context` with the origin,
// the event's name and, when given, `extra`.
void run(JSCContext* context, const char* script, const char* origin, JSCValue* extra) {
  JSCValue* function = jsc_context_evaluate(context, script, -1);
  JSCValue* result =
      extra ? jsc_value_function_call(function, G_TYPE_STRING, origin, G_TYPE_STRING, kEventName, JSC_TYPE_VALUE, extra,
                                      G_TYPE_NONE)
            : jsc_value_function_call(function, G_TYPE_STRING, origin, G_TYPE_STRING, kEventName, G_TYPE_NONE);
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_warning("the page channel's script failed: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
  g_clear_object(&result);
  g_clear_object(&function);
}

// A new document in a frame: before any of its scripts run, the listener
// and then the page's object, for a workspace document only.
void onWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  if (!isOnOrigin(webkit_frame_get_uri(frame), channel->origin)) return;

  JSCContext* inWorld = webkit_frame_get_js_context_for_script_world(frame, channel->world);
  if (!hasOrigin(inWorld, channel->origin)) {
    g_object_unref(inWorld);
    return;
  }
  auto* pageRef = g_new0(GWeakRef, 1);
  g_weak_ref_init(pageRef, page);
  JSCValue* send =
      jsc_value_new_function_variadic(inWorld, nullptr, G_CALLBACK(sendToApp), pageRef, freePageRef, G_TYPE_NONE);
  run(inWorld, kWorldScript, channel->origin, send);
  g_object_unref(send);
  g_object_unref(inWorld);

  JSCContext* inPage = webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default());
  run(inPage, kPageScript, channel->origin, nullptr);
  g_object_unref(inPage);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* constData) {
  auto* data = const_cast<GVariant*>(constData);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(bv::webview::kShellExtensionDataType))) {
    g_warning("the page channel was started without the workspace origin; pages get no channel");
    return;
  }
  // Lives as long as the process.
  auto* channel = g_new0(Channel, 1);
  channel->origin = g_variant_dup_string(data, nullptr);
  channel->world = webkit_script_world_new_with_name("com.brivanta.mac.shell");
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   channel);
}
