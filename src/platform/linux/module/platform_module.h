#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/log/log.h"

namespace bv {

// What the app hands a module when it makes one of its objects: the module
// has its own copy of the logging facade, whose records go to the app's.
struct ModuleHost {
  log::Sink log = nullptr;
};

// The module file `file` in the folder of `executable`: an absolute path,
// whether or not the file is there.
std::filesystem::path moduleBeside(const std::filesystem::path& executable, const std::string& file);
// The same beside this process's own executable. When that folder cannot be
// told, the bare name, which the loader refuses.
std::filesystem::path moduleBesideSelf(const std::string& file);

// A part of the platform layer that only some users need, built as a module
// of its own and loaded on first use, so that its libraries stay out of the
// app until then. Only the regular file at the absolute path given is
// loaded (reading it is enough): never a bare name, a library search path,
// the working folder or a libtool archive beside it. Loading happens once; a
// module that cannot be loaded is said once in the log, and every use after
// that gets the same error. Thread-safe. The module stays loaded for the
// rest of the process.
class PlatformModule {
 public:
  struct Spec {
    std::string feature;  // "Calendar", as in "Calendar support isn't installed"
    std::string package;  // the Debian package of the libraries it needs
    std::string entry;    // the symbol of its entry point
  };

  PlatformModule(std::filesystem::path file, Spec spec) : file_(std::move(file)), spec_(std::move(spec)) {}

  // The address of the entry point. Throws Missing when the module cannot
  // be loaded.
  void* entry();

  class Missing : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

 private:
  const std::filesystem::path file_;
  const Spec spec_;
  std::mutex mutex_;
  bool tried_ = false;
  void* entry_ = nullptr;
  std::string failure_;
};

}  // namespace bv
