#include "app/shell/gio_url_opener.h"

#include <gio/gio.h>

#include <cstdio>

#include "platform/linux/glib/glib_ptr.h"

namespace bv {

bool GioUrlOpener::open(const std::string& url) {
  glib::ErrorPtr error;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, glib::out(error))) return true;
  std::fprintf(stderr, "Brivanta: could not open an address with the default handler: %s\n",
               error ? error->message : "no handler");
  return false;
}

}  // namespace bv
