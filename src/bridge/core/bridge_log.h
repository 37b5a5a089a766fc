#pragma once

#include <functional>
#include <string>

namespace bv {

// Where the bridge writes its refusal lines; tests collect them.
using BridgeLog = std::function<void(const std::string& line)>;

// The system log (syslog, which the journal collects).
void logToSystem(const std::string& line);

}  // namespace bv
