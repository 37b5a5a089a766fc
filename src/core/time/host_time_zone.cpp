#include "core/time/host_time_zone.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/log/log.h"
#include "core/time/local_zone.h"

namespace bv {

namespace {

// The zone's name in a path below a "zoneinfo" folder
// (/usr/share/zoneinfo/posix/Europe/Berlin names Europe/Berlin).
std::optional<std::string> nameInPath(const std::filesystem::path& path) {
  const std::string text = path.lexically_normal().string();
  const std::size_t at = text.rfind("/zoneinfo/");
  if (at == std::string::npos) return std::nullopt;
  std::string name = text.substr(at + 10);
  for (const std::string_view tree : {"posix/", "right/"}) {
    if (name.starts_with(tree)) name.erase(0, tree.size());
  }
  if (!LocalZone::named(name)) return std::nullopt;
  return name;
}

// The POSIX rule a zone file (TZif version 2 or later) ends with, which
// holds for the times after its table.
std::optional<std::string> fileRule(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!bytes.starts_with("TZif") || bytes.size() < 3 || bytes.back() != '\n') return std::nullopt;
  const std::size_t start = bytes.rfind('\n', bytes.size() - 2);
  if (start == std::string::npos) return std::nullopt;
  std::string rule = bytes.substr(start + 1, bytes.size() - start - 2);
  const auto zone = LocalZone::named(rule);
  if (!zone) return std::nullopt;
  return zone->identifier();
}

// A zone file's path: its name below "zoneinfo", else its rule.
std::optional<std::string> zoneOfFile(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_symlink(path, error)) {
    const auto target = std::filesystem::read_symlink(path, error);
    if (!error) {
      if (auto name = nameInPath(target.is_absolute() ? target : path.parent_path() / target)) return name;
    }
  }
  if (auto name = nameInPath(path)) return name;
  const auto resolved = std::filesystem::canonical(path, error);
  if (!error) {
    if (auto name = nameInPath(resolved)) return name;
  }
  return fileRule(path);
}

std::optional<std::string> fromTZ(std::string_view value) {
  if (value.front() == '/') return zoneOfFile(std::filesystem::path(value));
  const auto zone = LocalZone::named(value);
  if (zone) return zone->identifier();
  return std::nullopt;
}

std::string systemZone(const TimeZoneSources& sources) {
  if (auto zone = zoneOfFile(sources.localtime)) return *zone;
  std::ifstream in(sources.timezoneFile);
  std::string line;
  if (in && std::getline(in, line)) {
    if (const auto zone = LocalZone::named(line)) return zone->identifier();
  }
  log::warning(log::domain::core, "no time zone is set on this computer (" + sources.localtime.string() +
                                      " names none); times are in UTC");
  return "UTC";
}

}  // namespace

std::string hostTimeZone(const TimeZoneSources& sources) {
  std::string_view tz = sources.tz ? std::string_view(*sources.tz) : std::string_view();
  // ":" only says what follows is the implementation's: a name or a path.
  if (tz.starts_with(':')) tz.remove_prefix(1);
  if (!tz.empty()) {
    if (auto zone = fromTZ(tz)) return *zone;
    log::warning(log::domain::core, "the TZ variable (\u201C" + *sources.tz +
                                        "\u201D) names no time zone; the system\u2019s time zone is used instead");
  }
  return systemZone(sources);
}

std::string hostTimeZone() {
  TimeZoneSources sources;
  if (const char* tz = std::getenv("TZ")) sources.tz = tz;
  return hostTimeZone(sources);
}

}  // namespace bv
