#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace bv {

// A child that ended by itself.
struct MacProcessResult {
  int exitCode = 0;
  std::string stdoutBytes;  // at most the cap asked for
  bool stdoutTruncated = false;
  std::string stderrText;  // the first 4,096 bytes, repaired UTF-8
  bool operator==(const MacProcessResult&) const = default;
};

// Runs one program and waits for it. Blocking; called from a tool thread.
class MacProcessRunning {
 public:
  virtual ~MacProcessRunning() = default;
  // `environment`, when given, is the child's whole environment ("NAME=value"
  // entries) instead of the app's. A stop before the start or while it runs
  // ends in bv::Cancelled with the child gone.
  virtual MacProcessResult run(const std::string& executablePath, const std::vector<std::string>& arguments,
                               double timeoutSeconds, std::size_t maxOutputBytes, std::stop_token stop,
                               const std::optional<std::vector<std::string>>& environment = std::nullopt) = 0;
};

}  // namespace bv
