/*
 * Hands an address to GIO's default handler without waiting for it, and logs a failed launch with
 * only the address's scheme and host. That text is worked out before the launch and travels to the
 * completion callback in a heap record, which the callback takes over and frees.
 */
#include "app/webview/gio_url_opener.h"

#include <gio/gio.h>

#include <iostream>
#include <memory>
#include <string>

#include "core/net/url_parts.h"

namespace bv {

namespace {

// Enough to say what failed without writing a page's query into the log.
std::string schemeAndHost(const std::string& url) {
  const auto parts = splitURL(url);
  // An address that cannot be split is named generically rather than written out.
  if (!parts) return "an address";
  return parts->scheme.value_or("") + "://" + parts->host.value_or("");
}

}  // namespace

void GioURLOpener::openExternally(const std::string& url) {
  struct Pending {
    std::string where;
  };
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        // Taking ownership here frees the record on both the success and the failure path.
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          std::cerr << "Brivanta: cannot open " << pending->where << " in the default browser: "
                    << (error ? error->message : "unknown error") << '\n';
          g_clear_error(&error);
        }
      },
      new Pending{schemeAndHost(url)});
}

}  // namespace bv
