#include "platform/linux/glib/glib_log_sink.h"

#include <glib.h>

#include <string>

namespace bv::glib {

void logSink(log::Level level, std::string_view domain, std::string_view message) {
  // GLib's own error level aborts the program; an error of ours does not.
  GLogLevelFlags flags = G_LOG_LEVEL_CRITICAL;
  switch (level) {
    case log::Level::debug: flags = G_LOG_LEVEL_DEBUG; break;
    case log::Level::info: flags = G_LOG_LEVEL_INFO; break;
    case log::Level::warning: flags = G_LOG_LEVEL_WARNING; break;
    case log::Level::error: flags = G_LOG_LEVEL_CRITICAL; break;
  }
  // GLib's writers read both as C strings.
  const std::string domainText(domain);
  const std::string messageText(message);
  const GLogField fields[] = {
      {"GLIB_DOMAIN", domainText.c_str(), -1},
      {"MESSAGE", messageText.c_str(), -1},
  };
  g_log_structured_array(flags, fields, G_N_ELEMENTS(fields));
}

}  // namespace bv::glib
