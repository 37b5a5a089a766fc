#pragma once

#include <filesystem>
#include <string_view>

namespace bv::test {

// A platform module as this build tree made it; the app finds it beside
// itself instead.
inline std::filesystem::path builtPlatformModule(std::string_view file) {
  return std::filesystem::path(BV_PLATFORM_MODULE_DIR) / file;
}

}  // namespace bv::test
