#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bv::test {

// One headless Chromium with one unpacked extension, in a process group of
// its own so that ending it also ends its helpers and the hosts it started.
class HeadlessChromium {
 public:
  struct Options {
    std::filesystem::path program;
    std::filesystem::path userDataDir;
    std::filesystem::path extensionDir;
    // Standard output and error of the browser and of the hosts it starts.
    std::filesystem::path logFile;
    // Set in the browser's environment on top of this process's.
    std::vector<std::pair<std::string, std::string>> environment;
  };

  // The Chromium program of this machine: Debian's real binary when present
  // (its /usr/bin/chromium wrapper adds extensions and flags of its own), else
  // the first "chromium" on the usual paths. None when there is none.
  static std::optional<std::filesystem::path> findProgram();

  // Starts the browser. Throws std::runtime_error when it cannot be started.
  explicit HeadlessChromium(const Options& options);
  // Ends the process group: SIGTERM, then SIGKILL after a short grace.
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  pid_t pid() const { return pid_; }
  // The last `bytes` of the log, for failure messages.
  std::string logTail(std::size_t bytes = 4000) const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path logFile_;
};

}  // namespace bv::test
