#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace bv::test {

// An X server of the test's own: Xvfb on a display number it picks itself,
// stopped with this object, and with the test process should that end
// first.
class XvfbServer {
 public:
  // `screen` as Xvfb's -screen takes it; the server's output goes to
  // `logFile`, or nowhere without one. Throws std::runtime_error when it
  // cannot start or reports no display within a minute (with what it
  // wrote, when it wrote to a log).
  explicit XvfbServer(const std::string& screen = "1280x800x24", const std::filesystem::path& logFile = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":<number>"
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace bv::test
