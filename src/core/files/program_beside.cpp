/*
 * Finds a path in the folder of an executable, either one given by the caller or this process's
 * own, read from the /proc/self/exe link. The program variants keep the path only when it names an
 * executable regular file.
 */
#include "core/files/program_beside.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace bv {

namespace {

std::optional<std::filesystem::path> programAt(const std::optional<std::filesystem::path>& candidate) {
  if (!candidate) return std::nullopt;
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes. access checks execute
  // permission using the real user and group ids.
  if (::stat(candidate->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (::access(candidate->c_str(), X_OK) != 0) return std::nullopt;
  return candidate;
}

}  // namespace

std::optional<std::filesystem::path> pathBeside(const std::filesystem::path& executable, std::string_view name) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(executable, error);
  // A relative executable path is made absolute against the current working folder.
  if (error || !absolute.has_parent_path()) return std::nullopt;
  return absolute.parent_path() / name;
}

std::optional<std::filesystem::path> pathBesideSelf(std::string_view name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !self.is_absolute()) return std::nullopt;
  return pathBeside(self, name);
}

std::optional<std::filesystem::path> programBeside(const std::filesystem::path& executable, std::string_view name) {
  return programAt(pathBeside(executable, name));
}

std::optional<std::filesystem::path> programBesideSelf(std::string_view name) {
  return programAt(pathBesideSelf(name));
}

}  // namespace bv
