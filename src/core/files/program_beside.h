#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace bv {

// The absolute path of `name` in the folder of `executable`, whether or not
// anything is there; none when the executable's folder cannot be told.
std::optional<std::filesystem::path> pathBeside(const std::filesystem::path& executable, std::string_view name);

// The same beside this process's own executable (/proc/self/exe), never a
// folder found from the environment or the working folder.
std::optional<std::filesystem::path> pathBesideSelf(std::string_view name);

// The program `name` shipped beside `executable`, when an executable regular
// file is there; the path is absolute.
std::optional<std::filesystem::path> programBeside(const std::filesystem::path& executable, std::string_view name);

// The program `name` beside this process's own executable.
std::optional<std::filesystem::path> programBesideSelf(std::string_view name);

}  // namespace bv
