/*
 * Installs the web process extension that carries the workspace page's channel, and reads the user
 * messages it sends back: script messages, new-window requests and the ends of those requests.
 * Each reader first matches the message name, then checks the GVariant type of the parameters
 * before unpacking them, and returns none for a message of another name.
 * askWhetherRequestWentAhead sends a token to the page's process and hands the boolean reply to a
 * completion that stays on the heap until the reply comes.
 */
#include "app/webview/shell_message_channel.h"

#include <sys/stat.h>

#include "core/files/program_beside.h"
#include "core/log/log.h"
#include "platform/linux/glib/glib_ptr.h"

namespace bv::webview {

std::optional<std::filesystem::path> shellExtensionFolderBesideSelf() { return pathBesideSelf(kShellExtensionFolder); }

void installShellMessageChannel(WebKitWebContext* context, const NavigationPolicy& origin,
                                const std::optional<std::filesystem::path>& extensionFolder) {
  const std::string remedy =
      "; the workspace page's messages (sign-out, settings, theme) go unheard. Reinstall Brivanta.";
  // Without a folder the context gets no extension and the page's messages go unheard; this is
  // logged, not fatal.
  if (!extensionFolder) {
    log::warning(log::domain::app,
                 "the page channel's extension cannot be found: the program's own path is unreadable" + remedy);
    return;
  }
  const std::filesystem::path module = *extensionFolder / kShellExtensionFile;
  struct stat info {};
  // The folder is handed over only if the module is a regular file in it; a missing or non-regular
  // module leaves the context untouched.
  if (::stat(module.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    log::warning(log::domain::app, "the page channel's extension " + module.string() + " is missing" + remedy);
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, extensionFolder->c_str());
  // The origin goes to each web process as a single string variant, and only frames of that origin
  // get the channel.
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new(kShellExtensionDataType, origin.serializedOrigin().c_str()));
}

std::optional<ShellScriptMessage> readShellMessage(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), kShellMessageName) != 0) return std::nullopt;
  ShellScriptMessage read;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kShellMessageType))) {
    // Only the extension sends this message, always in this form.
    log::debug(log::domain::app, "a message of the page channel is not in the channel's form; it is dropped");
    // Unlike a message of another name, which gives none, a malformed one gives a value whose
    // parts are all empty.
    return read;
  }
  const char* frame = nullptr;
  const char* origin = nullptr;
  const char* body = nullptr;
  // The m&s forms borrow strings from the parameters and give null for an absent part, so each
  // present part is copied into the result.
  g_variant_get(parameters, "(m&sm&sm&s)", &frame, &origin, &body);
  if (frame) read.frameURL = frame;
  if (origin) read.frameOrigin = origin;
  if (body) read.bodyJSON = body;
  return read;
}

std::optional<WindowRequestNote> readWindowRequest(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), kWindowRequestName) != 0) return std::nullopt;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kWindowRequestType))) return std::nullopt;
  guint32 token = 0;
  const char* kind = nullptr;
  const char* url = nullptr;
  g_variant_get(parameters, "(u&s&s)", &token, &kind, &url);
  using Kind = NewWindowRequests::Kind;
  if (g_strcmp0(kind, kWindowRequestOpen) == 0) return WindowRequestNote{token, Kind::open, url};
  if (g_strcmp0(kind, kWindowRequestFollow) == 0) return WindowRequestNote{token, Kind::follow, url};
  // A kind other than open or follow is dropped, as if the message were not in the request's form.
  return std::nullopt;
}

std::optional<std::uint32_t> readWindowRequestEnded(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), kWindowRequestEndedName) != 0) return std::nullopt;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kWindowRequestEndedType))) return std::nullopt;
  guint32 token = 0;
  g_variant_get(parameters, "(u)", &token);
  return token;
}

void askWhetherRequestWentAhead(WebKitWebView* view, std::uint32_t token, std::function<void(bool)> answer) {
  using Answer = std::function<void(bool)>;
  WebKitUserMessage* question =
      webkit_user_message_new(kWindowRequestSettleName, g_variant_new(kWindowRequestSettleType, token));
  webkit_web_view_send_message_to_page(
      view, question, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // From here the callback owns the completion and frees it after calling it.
        std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
        glib::ErrorPtr error;
        const glib::ObjectPtr<WebKitUserMessage> reply(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, glib::out(error)));
        GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
        // A failed send, a reply without parameters or a reply of another type counts as unknown
        // and answers false.
        const bool known = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kWindowRequestSettledType));
        if (!known) {
          log::info(log::domain::app, "the page's process cannot tell whether a new window's request went ahead (" +
                                          std::string(error ? error->message : "no answer in the channel's form") +
                                          "); the window opens in the browser");
        }
        (*answer)(known && g_variant_get_boolean(parameters));
      },
      new Answer(std::move(answer)));
}

}  // namespace bv::webview
