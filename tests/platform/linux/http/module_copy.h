#pragma once

#include <dlfcn.h>

#include <filesystem>

#include "platform/linux/http/curl_module.h"
#include "support/platform_modules.h"

namespace bv::test {

// A copy of the built transport module in `folder`: a file of its own is
// loaded anew, whatever another test of this process loaded before.
inline std::filesystem::path freshCurlModule(const std::filesystem::path& folder) {
  const auto copy = folder / kCurlModuleFile;
  std::filesystem::copy_file(builtPlatformModule(kCurlModuleFile), copy);
  return copy;
}

// Whether the module file is loaded in this process.
inline bool moduleLoaded(const std::filesystem::path& file) {
  void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

}  // namespace bv::test
