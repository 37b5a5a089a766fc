#include "localtools/command_denied_paths.h"

#include "localtools/local_pii_guard.h"

namespace bv {
namespace {

// The guard lowers with Unicode's rules; the only letter outside ASCII that
// it lowers into ASCII is the Kelvin sign (to "k"). git folds ASCII only, so
// each "k" of a glob is also written as that sign.
constexpr std::string_view kKelvinSign = "\u212A";

std::vector<std::string> withKelvinSigns(const std::string& glob) {
  std::vector<std::string> spellings = {""};
  for (char c : glob) {
    std::vector<std::string> next;
    for (const std::string& prefix : spellings) {
      next.push_back(prefix + c);
      if (c == 'k') next.push_back(prefix + std::string(kKelvinSign));
    }
    spellings = std::move(next);
  }
  return spellings;
}

// Each denied glob at any depth, as git's "glob" magic reads it ("**/" is
// any number of folders, "*" stays within one name), and everything below it.
std::vector<std::string> gitGlobs() {
  std::vector<std::string> globs;
  for (const std::string& glob : deniedPathGlobs()) {
    const std::string anywhere = glob.starts_with("**/") ? glob : "**/" + glob;
    for (const std::string& spelling : withKelvinSigns(anywhere)) {
      globs.push_back(spelling);
      globs.push_back(spelling + "/**");
    }
  }
  return globs;
}

std::vector<std::string> withMagic(const std::string& magic) {
  std::vector<std::string> pathspecs;
  for (const std::string& glob : gitGlobs()) pathspecs.push_back(":(" + magic + ")" + glob);
  return pathspecs;
}

}  // namespace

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

const std::vector<std::string>& deniedGitPathspecs() {
  static const std::vector<std::string> pathspecs = withMagic("top,icase,glob");
  return pathspecs;
}

const std::vector<std::string>& deniedGitExclusions() {
  static const std::vector<std::string> pathspecs = withMagic("top,exclude,icase,glob");
  return pathspecs;
}

std::string gitExclusionOf(const std::string& path) { return ":(top,exclude,literal)" + path; }

}  // namespace bv
