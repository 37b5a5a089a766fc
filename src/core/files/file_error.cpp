/*
 * FileError keeps the path and the system error code beside its message. fromErrno turns an errno
 * into a generic-category code and writes "cannot <action> "<path>": <reason>", taking the reason
 * from that code.
 */
#include "core/files/file_error.h"

#include <utility>

namespace bv {

FileError::FileError(const std::string& message, std::filesystem::path path, std::error_code code)
    : std::runtime_error(message), path_(std::move(path)), code_(code) {}

FileError FileError::fromErrno(std::string_view action, const std::filesystem::path& path, int error) {
  const std::error_code code(error, std::generic_category());
  std::string message = "cannot ";
  message += action;
  message += ' ';
  message += quotedPath(path);
  message += ": ";
  message += code.message();
  return FileError(message, path, code);
}

std::string quotedPath(const std::filesystem::path& path) { return '"' + path.string() + '"'; }

}  // namespace bv
