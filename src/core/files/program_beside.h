#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace bv {

// The program `name` shipped beside `executable`, when an executable regular
// file is there; the path is absolute.
std::optional<std::filesystem::path> programBeside(const std::filesystem::path& executable, std::string_view name);

// The program `name` beside this process's own executable (/proc/self/exe).
std::optional<std::filesystem::path> programBesideSelf(std::string_view name);

}  // namespace bv
