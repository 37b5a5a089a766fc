#include "localtools/command_denied_paths.h"

#include "localtools/local_pii_guard.h"

namespace bv {

const std::vector<std::string>& deniedPathGlobs() {
  static const std::vector<std::string> globs = [] {
    // A glob without "/" matches a file or folder name at any depth, and a
    // matched folder is not entered: everything below it is excluded too.
    // The guard's names hold no glob characters, so they stand as they are.
    const LocalPIIGuard::DeniedNames& denied = LocalPIIGuard::deniedNames();
    std::vector<std::string> all;
    for (std::string_view name : denied.names) all.emplace_back(name);
    for (std::string_view prefix : denied.namePrefixes) all.push_back(std::string(prefix) + "*");
    for (std::string_view extension : denied.extensions) all.push_back("*." + std::string(extension));
    for (std::string_view directory : denied.directories) all.emplace_back(directory);
    for (const LocalPIIGuard::DeniedPair& pair : denied.pairs) {
      all.push_back("**/" + std::string(pair.folder) + "/" + std::string(pair.name));
    }
    return all;
  }();
  return globs;
}

}  // namespace bv
