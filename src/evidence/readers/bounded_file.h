#pragma once

#include <filesystem>
#include <string>

namespace bv {

// The whole content of a regular file of at most `maxBytes`, for the
// evidence readers. A FIFO, a device or a folder is refused before anything
// is read, and so is a larger file. Throws LocalFileError naming `name`.
std::string readBoundedFile(const std::filesystem::path& file, const std::string& name, std::uintmax_t maxBytes);

// "12 MB", for the limits the status texts name.
std::string megabytesText(std::uintmax_t bytes);

}  // namespace bv
