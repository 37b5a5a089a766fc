#include "platform/linux/module/platform_module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/files/program_beside.h"

namespace bv {

namespace {

// The module's handle, or why there is none. dlopen searches nothing for a
// path with a slash in it and reads no libtool archive; the file is checked
// first, so that a fifo or a folder in its place is refused without opening it.
void* openModule(const std::filesystem::path& file, std::string& reason) {
  if (!file.is_absolute()) {
    reason = "the program's own folder could not be found";
    return nullptr;
  }
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    reason = std::error_code(errno, std::generic_category()).message();
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = "it is not a regular file";
    return nullptr;
  }
  // Symbols resolve when first called and stay inside the module: its
  // copies of the app's helpers never stand in for the app's own.
  void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) reason = ::dlerror();
  return handle;
}

}  // namespace

std::filesystem::path moduleBeside(const std::filesystem::path& executable, const std::string& file) {
  return pathBeside(executable, file).value_or(std::filesystem::path(file));
}

std::filesystem::path moduleBesideSelf(const std::string& file) {
  return pathBesideSelf(file).value_or(std::filesystem::path(file));
}

void* PlatformModule::entry() {
  const std::lock_guard lock(mutex_);
  if (!tried_) {
    tried_ = true;
    std::string reason;
    if (void* handle = openModule(file_, reason)) {
      ::dlerror();
      entry_ = ::dlsym(handle, spec_.entry.c_str());
      if (!entry_) {
        const char* error = ::dlerror();
        reason = "it has no entry point " + spec_.entry + (error ? " (" + std::string(error) + ")" : "");
        ::dlclose(handle);
      }
      // Else never closed: objects it made may live until the process ends.
    }
    if (!entry_) {
      failure_ = spec_.feature + " support isn't installed: " + file_.string() + " could not be loaded (" + reason +
                 "). Install the " + spec_.package + " package, or reinstall Brivanta.";
      log::warning(log::domain::platform, failure_);
    }
  }
  if (!entry_) throw Missing(failure_);
  return entry_;
}

}  // namespace bv
