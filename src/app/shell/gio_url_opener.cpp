#include "app/shell/gio_url_opener.h"

#include <gio/gio.h>

#include <cstdio>

namespace bv {

bool GioUrlOpener::open(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return true;
  std::fprintf(stderr, "Brivanta: could not open an address with the default handler: %s\n",
               error ? error->message : "no handler");
  if (error) g_error_free(error);
  return false;
}

}  // namespace bv
