/*
 * Finds the user's base folders: the home folder comes from the password database entry of the
 * real user id, and the config and data folders use an absolute environment value, else a path
 * under that home. Every public function here can reach homeDirectory and so can throw FileError.
 */
#include "core/files/xdg_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "core/files/file_error.h"

namespace bv {
namespace {

std::string userIdText(uid_t uid) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, uid);
  return std::string(digits, result.ptr);
}

// The base directory specification says relative values are to be ignored.
std::filesystem::path fromEnvironment(const char* variable, const std::filesystem::path& homeRelativeFallback) {
  // Only a value starting with '/' counts; an unset, empty or relative value falls back to a path
  // under the home folder.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  return homeDirectory() / homeRelativeFallback;
}

}  // namespace

std::filesystem::path homeDirectory() {
  const uid_t uid = ::getuid();
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  // ERANGE means the entry did not fit, so the buffer doubles until it fits or another error comes
  // back.
  while ((error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  const std::string subject = "the home folder of user id " + userIdText(uid);
  if (error != 0) {
    throw FileError("cannot find " + subject + ": " + std::generic_category().message(error), {},
                    std::error_code(error, std::generic_category()));
  }
  // When there is no entry, found stays null and error is 0; a relative home is refused too, so
  // every result is absolute.
  if (!found || !found->pw_dir || found->pw_dir[0] != '/') {
    throw FileError("cannot find " + subject + ": the password database has none", {});
  }
  return found->pw_dir;
}

std::filesystem::path configHome() { return fromEnvironment("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path dataHome() { return fromEnvironment("XDG_DATA_HOME", std::filesystem::path(".local") / "share"); }

std::filesystem::path stateHome() { return homeDirectory() / ".local" / "state"; }

std::filesystem::path applicationSupportDirectory() { return dataHome() / "Brivanta"; }

}  // namespace bv
