#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace bv {

// A file-system operation failed. what() names the path and the reason;
// code() holds the system error where there is one (empty otherwise).
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, std::filesystem::path path, std::error_code code = {});

  // "cannot <action> "<path>": <system text>", from an errno value.
  static FileError fromErrno(std::string_view action, const std::filesystem::path& path, int error);

  const std::filesystem::path& path() const noexcept { return path_; }
  std::error_code code() const noexcept { return code_; }

 private:
  std::filesystem::path path_;
  std::error_code code_;
};

// The path in double quotes, as error texts show it.
std::string quotedPath(const std::filesystem::path& path);

}  // namespace bv
