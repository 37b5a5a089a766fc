#pragma once

#include <string>

namespace bv {

// A fresh folder (mode 0700) under the system's temporary folder for one
// confined run, removed with everything in it when this goes. Throws
// std::system_error when it cannot be made.
class RunTemporaryFolder {
 public:
  RunTemporaryFolder();
  ~RunTemporaryFolder();
  RunTemporaryFolder(const RunTemporaryFolder&) = delete;
  RunTemporaryFolder& operator=(const RunTemporaryFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bv
