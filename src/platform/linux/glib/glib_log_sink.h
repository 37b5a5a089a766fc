#pragma once

#include <string_view>

#include "core/log/log.h"

namespace bv::glib {

// Hands a record to GLib's structured log, with the domain as its log
// domain: journald keeps it, and G_MESSAGES_DEBUG shows debug records as in
// every GNOME program. Install with bv::log::setSink(&bv::glib::logSink).
void logSink(log::Level level, std::string_view domain, std::string_view message);

}  // namespace bv::glib
