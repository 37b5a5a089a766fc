#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bv {

// The whole content. None only when the file (or a folder on its path) does
// not exist; any other failure throws FileError.
std::optional<std::string> readFileIfExists(const std::filesystem::path& path);

// The whole content; a missing file throws FileError too.
std::string readFile(const std::filesystem::path& path);

}  // namespace bv
