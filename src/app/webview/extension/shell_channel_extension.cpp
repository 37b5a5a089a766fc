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
//
// New windows: the engine tells the app the address of a new window, not
// the document that asked for it. A workspace document notes to the app,
// from the channel's world, each new window it asks for (its window.open,
// a link or a form aimed at a new window) as it asks, in order with the
// engine's own messages; the app then asks this process, once that turn is
// over, whether the page let the request go ahead. What other documents ask
// for is never noted.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <utility>

#include "app/webview/shell_channel_protocol.h"

namespace {

using bv::webview::kShellMessageName;

// Dispatched on the frame's document: only code of that same document can
// send them, and only this module's world of that document listens.
constexpr const char* kEventName = "com.brivanta.mac.shell-message";
constexpr const char* kOpenEventName = "com.brivanta.mac.window-open";
constexpr const char* kOpenEndEventName = "com.brivanta.mac.window-open-returned";

// The new windows a page's workspace documents asked for, each with the
// function of the channel's world that tells whether the page let the
// request go ahead, until the app asks. The app asks about every request
// it hears of; a request it never heard of (the page went) is dropped with
// the oldest.
constexpr size_t kMaxRequests = 16;
constexpr const char* kRequestsKey = "com.brivanta.mac.window-requests";
class WindowRequests {
 public:
  WindowRequests() = default;
  WindowRequests(const WindowRequests&) = delete;
  WindowRequests& operator=(const WindowRequests&) = delete;
  ~WindowRequests() {
    for (auto& request : waiting_) g_object_unref(request.second);
  }

  guint add(JSCValue* wentAhead) {
    if (++last_ == 0) ++last_;  // 0 stands for none
    waiting_.emplace_back(last_, JSC_VALUE(g_object_ref(wentAhead)));
    if (waiting_.size() > kMaxRequests) {
      g_object_unref(waiting_.front().second);
      waiting_.pop_front();
    }
    return last_;
  }

  // The request's function, the caller's to release; none when unknown.
  JSCValue* take(guint token) {
    for (auto at = waiting_.begin(); at != waiting_.end(); ++at) {
      if (at->first != token) continue;
      JSCValue* wentAhead = at->second;
      waiting_.erase(at);
      return wentAhead;
    }
    return nullptr;
  }

 private:
  guint last_ = 0;
  std::deque<std::pair<guint, JSCValue*>> waiting_;
};

// Runs in the page's own world: the object the workspace page calls, and
// its window.open, which the channel's world hears just before the engine
// and just after.
constexpr const char* kPageScript = R"JS(((ORIGIN, EVENT, OPEN_EVENT, OPEN_END_EVENT) => {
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
  const open = window.open;
  window.open = function (...args) {
    // Read once: the engine gets what the channel's world was told.
    const address = args.length > 0 && args[0] !== undefined ? String(args[0]) : '';
    const target = args.length > 1 && args[1] !== undefined ? String(args[1]) : '_blank';
    document.dispatchEvent(new CustomEvent(OPEN_EVENT, { detail: JSON.stringify([address, target]) }));
    try {
      return Reflect.apply(open, window, [address, target, ...args.slice(2)]);
    } finally {
      document.dispatchEvent(new CustomEvent(OPEN_END_EVENT));
    }
  };
})
)JS";

// Runs in the channel's own world; `send` hands a message to the app,
// `note` notes a new window's request (kind, address, and a function that
// tells later, through the function it is given, whether the page let it
// go ahead) and returns its token, and `ended` says the time of a request's
// window is over (a window.open returned, the turn of a link's event ended:
// at once, or at the end of the running turn). The origin is read again at
// each event: what counts is the document's origin as the engine holds it
// then.
// Links and forms are seen in the window's capture phase, before any
// handler of the page and before the engine follows them; whether the page
// cancelled the event is read once all its handlers have run. An address is
// noted as the engine writes it, resolved against the document's base.
constexpr const char* kWorldScript = R"JS(((ORIGIN, EVENT, OPEN_EVENT, OPEN_END_EVENT, send, note, ended) => {
  const isWorkspaceDocument = () =>
    self.origin === ORIGIN && location.origin === ORIGIN && /^https?:$/.test(location.protocol);
  if (!isWorkspaceDocument()) return;
  document.addEventListener(EVENT, (event) => {
    if (!isWorkspaceDocument()) return;
    send(location.href, self.origin, typeof event.detail === 'string' ? event.detail : null);
  });

  const resolve = (address) => {
    if (typeof address !== 'string' || address === '') return null;
    try {
      return new URL(address, document.baseURI).href;
    } catch (error) {
      return null;  // not an address: the engine opens nothing for it either
    }
  };
  const isWindow = (value) => {
    try {
      return value != null && value.window === value;
    } catch (error) {
      return false;
    }
  };
  // What `name` gives among the window `win`'s own properties, where its
  // child frames answer by name: a window of another origin shows them to
  // others first of all, a document's own window on its named properties
  // (which its script's and the window's own would hide).
  const childNamed = (win, name) => {
    let own = false;
    try {
      own = Boolean(win.document);
    } catch (error) {
      // another origin's window
    }
    if (own) {
      const found = Reflect.getOwnPropertyDescriptor(Object.getPrototypeOf(win.Window.prototype), name);
      return found ? found.value : undefined;
    }
    try {
      return win[name];
    } catch (error) {
      return undefined;  // refused: no child of that name, nor a property it shows others
    }
  };
  // Whether `target` names a new window: "_blank", or a name no frame of
  // the page answers to, looked up from the workspace's window (the page
  // never keeps other windows: the app makes none). When a frame cannot be
  // asked, it names none: what cannot be told vouches for nothing.
  const namesNewWindow = (target) => {
    const name = String(target);
    const special = name.toLowerCase();
    if (special === '_blank') return true;
    if (['', '_self', '_parent', '_top'].includes(special)) return false;
    try {
      if (top.name === name) return false;
      const windows = [top];
      for (let i = 0; i < windows.length; ++i) {
        const win = windows[i];
        if (isWindow(childNamed(win, name))) return false;
        for (let k = 0; k < win.length; ++k) windows.push(win[k]);
      }
      return true;
    } catch (error) {
      return false;
    }
  };
  const baseTarget = () => {
    const base = document.querySelector('base[target]');
    return base ? base.target : '';
  };

  // Each window.open under way, innermost last: its token, or 0.
  const opening = [];
  document.addEventListener(OPEN_EVENT, (event) => {
    let token = 0;
    try {
      const [address, target] = JSON.parse(event.detail);
      const url = resolve(address);
      if (url && isWorkspaceDocument() && namesNewWindow(target || '_blank')) {
        token = note('open', url, (answer) => answer(true));
      }
    } finally {
      opening.push(token);
    }
  });
  document.addEventListener(OPEN_END_EVENT, () => {
    const token = opening.pop();
    if (token) ended(token, false);
  });

  // A link's window, when the engine makes one, comes in the turn of its
  // event. A form's (`later`) comes from a timer of the engine's own, set
  // as the event ends: the note ends, and the answer comes, from a timer
  // set after that one. The target is looked up again for the answer: a
  // frame named so since then took the form, or may have.
  const follow = (event, address, target, later) => {
    const url = resolve(address);
    if (!url || !isWorkspaceDocument()) return;
    const token = note('follow', url, (answer) => {
      const settle = () => answer(!event.defaultPrevented && namesNewWindow(target));
      if (later) {
        setTimeout(settle, 0);
      } else {
        settle();
      }
    });
    if (!token) return;
    if (later) {
      // The engine's timer is set once the event is over, after this turn's.
      setTimeout(() => setTimeout(() => ended(token, false), 0), 0);
    } else {
      ended(token, true);
    }
  };
  addEventListener('click', (event) => {
    const link = event.composedPath().find(
      (node) => (node.localName === 'a' || node.localName === 'area') && typeof node.href === 'string');
    const target = link ? link.target || baseTarget() : '';
    if (link && namesNewWindow(target)) follow(event, link.href, target, false);
  }, true);
  addEventListener('submit', (event) => {
    const form = event.target;
    const submitter = event.submitter;
    const own = (attribute, property) =>
      submitter && submitter.hasAttribute(attribute) ? submitter[property] : form[property];
    const target = own('formtarget', 'target') || baseTarget();
    if (!namesNewWindow(target)) return;
    try {
      const address = new URL(own('formaction', 'action'));
      if (own('formmethod', 'method') === 'get') {
        // The engine keeps the "?" of an empty query.
        address.search = '?' + new URLSearchParams(new FormData(form, submitter)).toString();
      }
      follow(event, address.href, target, true);
    } catch (error) {
      // A form the engine cannot send opens nothing.
    }
  }, true);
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

WebKitWebPage* pageOf(gpointer data) {
  return static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
}

void sendToView(WebKitWebPage* page, const char* name, GVariant* parameters) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr, nullptr, nullptr);
}

// note(kind, address, wentAhead): a workspace document's request for a new
// window; returns its token, 0 when it was not noted.
guint noteWindowRequest(GPtrArray* arguments, gpointer data) {
  auto* page = pageOf(data);
  if (!page) return 0;
  auto* requests = static_cast<WindowRequests*>(g_object_get_data(G_OBJECT(page), kRequestsKey));
  const auto argument = [&](guint i) {
    return i < arguments->len ? static_cast<JSCValue*>(g_ptr_array_index(arguments, i)) : nullptr;
  };
  JSCValue* kind = argument(0);
  JSCValue* address = argument(1);
  JSCValue* wentAhead = argument(2);
  guint token = 0;
  if (requests && kind && jsc_value_is_string(kind) && address && jsc_value_is_string(address) && wentAhead &&
      jsc_value_is_function(wentAhead)) {
    char* kindText = jsc_value_to_string(kind);
    char* addressText = jsc_value_to_string(address);
    token = requests->add(wentAhead);
    sendToView(page, bv::webview::kWindowRequestName,
               g_variant_new(bv::webview::kWindowRequestType, token, kindText, addressText));
    g_free(addressText);
    g_free(kindText);
  }
  g_object_unref(page);
  return token;
}

void sendEnded(WebKitWebPage* page, guint token) {
  sendToView(page, bv::webview::kWindowRequestEndedName, g_variant_new(bv::webview::kWindowRequestEndedType, token));
}

// ended(token, atTurnEnd): the time of that request's window is over, now
// or at the end of the running turn. The end of the turn is told from a
// source more urgent than any of the engine's, which the next round of the
// main loop runs first: before the timers and messages of any other
// document, whose windows are not the request's.
void requestEnded(GPtrArray* arguments, gpointer data) {
  auto* page = pageOf(data);
  if (!page) return;
  const auto argument = [&](guint i) {
    return i < arguments->len ? static_cast<JSCValue*>(g_ptr_array_index(arguments, i)) : nullptr;
  };
  JSCValue* token = argument(0);
  JSCValue* atTurnEnd = argument(1);
  if (token && jsc_value_is_number(token)) {
    const auto number = static_cast<guint>(jsc_value_to_int32(token));
    if (atTurnEnd && jsc_value_to_boolean(atTurnEnd)) {
      struct Ending {
        GWeakRef page;
        guint token;
      };
      auto* ending = new Ending{{}, number};
      g_weak_ref_init(&ending->page, page);
      g_idle_add_full(
          G_PRIORITY_HIGH * 10,
          +[](gpointer data) -> gboolean {
            auto* ending = static_cast<Ending*>(data);
            if (auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&ending->page))) {
              sendEnded(page, ending->token);
              g_object_unref(page);
            }
            return G_SOURCE_REMOVE;
          },
          ending,
          +[](gpointer data) {
            auto* ending = static_cast<Ending*>(data);
            g_weak_ref_clear(&ending->page);
            delete ending;
          });
    } else {
      sendEnded(page, number);
    }
  }
  g_object_unref(page);
}

void replySettled(WebKitUserMessage* message, bool wentAhead) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(bv::webview::kWindowRequestSettleName,
                                       g_variant_new(bv::webview::kWindowRequestSettledType, wentAhead)));
}

// The answer to one question, which the channel's world gives once.
struct Answer {
  WebKitUserMessage* question;
  bool given = false;
};

void giveAnswer(gboolean wentAhead, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  if (answer->given) return;
  answer->given = true;
  replySettled(answer->question, wentAhead);
}

// A question never answered (its document went first) is answered "not
// known" by the engine when it goes.
void freeAnswer(gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  g_object_unref(answer->question);
  delete answer;
}

// The app's question about a request, which comes once the turn that made
// it is over: did the page let it go ahead? The request's function answers,
// at once or (a form, whose submission the engine sends from a timer of its
// own) after the engine's next timers. Each request answers once.
gboolean onPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), bv::webview::kWindowRequestSettleName) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  auto* requests = static_cast<WindowRequests*>(g_object_get_data(G_OBJECT(page), kRequestsKey));
  JSCValue* wentAhead =
      requests && parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(bv::webview::kWindowRequestSettleType))
          ? requests->take(g_variant_get_uint32(parameters))
          : nullptr;
  if (!wentAhead) {
    replySettled(message, false);
    return TRUE;
  }
  auto* answer = new Answer{WEBKIT_USER_MESSAGE(g_object_ref(message))};
  JSCContext* context = jsc_value_get_context(wentAhead);
  JSCValue* reply = jsc_value_new_function(context, nullptr, G_CALLBACK(giveAnswer), answer, freeAnswer, G_TYPE_NONE, 1,
                                           G_TYPE_BOOLEAN);
  JSCValue* result = jsc_value_function_call(wentAhead, JSC_TYPE_VALUE, reply, G_TYPE_NONE);
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    giveAnswer(FALSE, answer);
  }
  g_clear_object(&result);
  g_object_unref(reply);
  g_object_unref(wentAhead);
  return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_object_set_data_full(G_OBJECT(page), kRequestsKey, new WindowRequests,
                         [](gpointer data) { delete static_cast<WindowRequests*>(data); });
  g_signal_connect(page, "user-message-received", G_CALLBACK(onPageMessage), nullptr);
}

void freePageRef(gpointer data) {
  auto* pageRef = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(pageRef);
  g_free(pageRef);
}

// A function of the channel's world that calls `callback` with the page.
JSCValue* pageFunction(JSCContext* context, WebKitWebPage* page, GCallback callback, GType returns = G_TYPE_NONE) {
  auto* pageRef = g_new0(GWeakRef, 1);
  g_weak_ref_init(pageRef, page);
  return jsc_value_new_function_variadic(context, nullptr, callback, pageRef, freePageRef, returns);
}

// Calls the function `script` evaluates to in `context` with the origin,
// the events' names and then `extra`.
void run(JSCContext* context, const char* script, const char* origin, std::initializer_list<JSCValue*> extra) {
  JSCValue* function = jsc_context_evaluate(context, script, -1);
  GPtrArray* arguments = g_ptr_array_new_with_free_func(g_object_unref);
  for (const char* text : {origin, kEventName, kOpenEventName, kOpenEndEventName})
    g_ptr_array_add(arguments, jsc_value_new_string(context, text));
  for (JSCValue* value : extra) g_ptr_array_add(arguments, g_object_ref(value));
  JSCValue* result = jsc_value_function_callv(function, arguments->len, reinterpret_cast<JSCValue**>(arguments->pdata));
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_warning("the page channel's script failed: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
  g_ptr_array_unref(arguments);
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
  JSCValue* send = pageFunction(inWorld, page, G_CALLBACK(sendToApp));
  JSCValue* note = pageFunction(inWorld, page, G_CALLBACK(noteWindowRequest), G_TYPE_UINT);
  JSCValue* ended = pageFunction(inWorld, page, G_CALLBACK(requestEnded));
  run(inWorld, kWorldScript, channel->origin, {send, note, ended});
  g_object_unref(ended);
  g_object_unref(note);
  g_object_unref(send);
  g_object_unref(inWorld);

  JSCContext* inPage = webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default());
  run(inPage, kPageScript, channel->origin, {});
  g_object_unref(inPage);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* constData) {
  // Questions about new windows are answered even without the origin: then
  // nothing was noted.
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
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
