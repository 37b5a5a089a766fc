#include "core/files/program_beside.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace bv {

std::optional<std::filesystem::path> programBeside(const std::filesystem::path& executable, std::string_view name) {
  std::error_code error;
  const std::filesystem::path candidate = std::filesystem::absolute(executable, error).parent_path() / name;
  if (error) return std::nullopt;
  struct stat info {};
  if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (::access(candidate.c_str(), X_OK) != 0) return std::nullopt;
  return candidate;
}

std::optional<std::filesystem::path> programBesideSelf(std::string_view name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return programBeside(self, name);
}

}  // namespace bv
