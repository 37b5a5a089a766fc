#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace bv {

inline constexpr std::string_view kNativeHostProgramName = "brivanta-native-host";

// The host program shipped beside `executable`, when an executable regular
// file is there; the path is absolute.
std::optional<std::filesystem::path> hostProgramBeside(const std::filesystem::path& executable);

// The host program beside this process's own executable (/proc/self/exe).
std::optional<std::filesystem::path> shippedHostProgram();

}  // namespace bv
