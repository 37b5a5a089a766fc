#include "localtools/git_filter_overrides.h"

#include <set>
#include <string_view>

namespace bv {
namespace {

// "filter.<driver>.<key>" → driver; the driver's name may hold dots. Keys
// without a driver name ("filter.<key>") name no driver.
std::string_view driverOf(std::string_view key) {
  constexpr std::string_view kSection = "filter.";
  if (!key.starts_with(kSection)) return {};
  key.remove_prefix(kSection.size());
  const size_t lastDot = key.rfind('.');
  return lastDot == std::string_view::npos ? std::string_view() : key.substr(0, lastDot);
}

}  // namespace

std::vector<std::string> gitFilterOverrides(const GitRun& place) {
  GitRun run = place;
  run.arguments = hardenedGitArguments({"config", "--name-only", "-z", "--get-regexp", "^filter\\."});
  run.maxOutputBytes = 1 << 20;
  const GitExit listed = runGitForStatus(run);
  // 1: no such key.
  if (listed.status == 1) return {};
  if (listed.status != 0 || listed.truncated) throwGitFailed(listed);

  std::set<std::string, std::less<>> drivers;
  std::string_view rest = listed.output;
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    const std::string_view driver = driverOf(rest.substr(0, end));
    if (!driver.empty()) drivers.emplace(driver);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (drivers.empty()) return {};

  // Given as GIT_CONFIG_KEY_<n> and GIT_CONFIG_VALUE_<n>, so that a name with
  // "=" in it stays one key (as "-c" would not). An empty program is none.
  std::vector<std::string> environment;
  size_t count = 0;
  for (const std::string& driver : drivers) {
    for (auto [key, value] : {std::pair{"clean", ""}, {"smudge", ""}, {"process", ""}, {"required", "false"}}) {
      const std::string n = std::to_string(count++);
      environment.push_back("GIT_CONFIG_KEY_" + n + "=filter." + driver + "." + key);
      environment.push_back("GIT_CONFIG_VALUE_" + n + "=" + value);
    }
  }
  environment.push_back("GIT_CONFIG_COUNT=" + std::to_string(count));
  return environment;
}

}  // namespace bv
