#pragma once

#include <sys/types.h>

#include <string>

namespace bv::test {

// An Xvfb server on a display number it picks itself, for the life of this
// object. Throws std::runtime_error when it does not come up within 10 seconds.
class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":<number>"
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace bv::test
