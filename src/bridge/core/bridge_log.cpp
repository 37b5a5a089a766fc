/*
 * Sends each bridge line to syslog as a user warning.
 */
#include "bridge/core/bridge_log.h"

#include <syslog.h>

namespace bv {

// Passing the line through "%s" keeps any "%" in it from being read as a format.
void logToSystem(const std::string& line) { ::syslog(LOG_USER | LOG_WARNING, "%s", line.c_str()); }

}  // namespace bv
