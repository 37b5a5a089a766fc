/*
 * Opens a URL with the desktop's default handler through GIO.
 */
#include "app/shell/gio_url_opener.h"

#include <gio/gio.h>

#include <string>

#include "core/log/log.h"

#include "platform/linux/glib/glib_ptr.h"

namespace bv {

bool GioUrlOpener::open(const std::string& url) {
  glib::ErrorPtr error;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, glib::out(error))) return true;
  // Logs GIO's message, or "no handler" when GIO gave no error, then returns false.
  log::warning(log::domain::app, std::string("could not open an address with the default handler: ") +
                                     (error ? error->message : "no handler") + "; nothing was opened");
  return false;
}

}  // namespace bv
