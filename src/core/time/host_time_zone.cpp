#include "core/time/host_time_zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The bytes of a small regular file, or why there are none. Never waits on
// a FIFO or device, and a folder, an unreadable or empty file is a reason.
struct FileBytes {
  std::string bytes;
  std::string problem;  // empty when read
};
FileBytes readSmallFile(const std::filesystem::path& path) {
  // Zone files are a few kilobytes; the largest ever written is far below.
  constexpr off_t kMaxBytes = 1 << 20;
  FileBytes out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.problem = std::strerror(errno);
    return out;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    out.problem = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    out.problem = "it is a folder";
  } else if (!S_ISREG(info.st_mode)) {
    out.problem = "it is not a regular file";
  } else if (info.st_size > kMaxBytes) {
    out.problem = "it is too large for a zone file";
  } else {
    char chunk[8192];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) out.problem = std::strerror(errno);
      if (n <= 0 || out.bytes.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxBytes)) break;
      out.bytes.append(chunk, static_cast<std::size_t>(n));
    }
    if (out.problem.empty() && out.bytes.empty()) out.problem = "it is empty";
  }
  ::close(fd);
  if (!out.problem.empty()) out.bytes.clear();
  return out;
}

std::uint64_t bigEndian32(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The POSIX rule a zone file (TZif version 2 or later, RFC 8536) ends with,
// which holds for the times after its table: the line after the second
// data block, which must end the file.
std::optional<std::string> ruleInZoneFile(std::string_view bytes) {
  constexpr std::size_t kHeader = 44;
  // A header's counts: UT/local, standard/wall, leap seconds, transitions,
  // local time types, characters of abbreviations.
  const auto block = [&](std::size_t at, std::uint64_t timeBytes) -> std::optional<std::uint64_t> {
    if (bytes.size() < at + kHeader || bytes.substr(at, 4) != "TZif") return std::nullopt;
    std::uint64_t counts[6];
    for (std::size_t i = 0; i < 6; ++i) counts[i] = bigEndian32(bytes, at + 20 + 4 * i);
    return kHeader + counts[3] * (timeBytes + 1) + counts[4] * 6 + counts[5] + counts[2] * (timeBytes + 4) + counts[1] +
           counts[0];
  };
  const auto first = block(0, 4);
  if (!first || bytes[4] < '2' || *first > bytes.size()) return std::nullopt;
  const auto second = block(static_cast<std::size_t>(*first), 8);
  if (!second || *first + *second > bytes.size()) return std::nullopt;
  const std::string_view footer = bytes.substr(static_cast<std::size_t>(*first + *second));
  if (footer.size() < 2 || footer.front() != '\n' || footer.back() != '\n') return std::nullopt;
  const std::string_view rule = footer.substr(1, footer.size() - 2);
  if (rule.find('\n') != std::string_view::npos) return std::nullopt;
  return std::string(rule);
}

// The zone a zone file's closing rule describes; why none in `problem`.
std::optional<std::string> fileRule(const std::filesystem::path& path, std::string& problem) {
  const FileBytes file = readSmallFile(path);
  if (!file.problem.empty()) {
    problem = file.problem;
    return std::nullopt;
  }
  const auto rule = ruleInZoneFile(file.bytes);
  const auto zone = rule ? LocalZone::named(*rule) : std::nullopt;
  if (!zone) {
    problem =
        rule && !rule->empty() ? "its closing rule is not one this app reads" : "it is not a zone file with a rule";
    return std::nullopt;
  }
  return zone->identifier();
}

// The name a zone file's path gives it below "zoneinfo", itself or where
// it links to.
std::optional<std::string> nameOfFile(const std::filesystem::path& path) {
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
  return std::nullopt;
}

// A zone file's path: its name, else its rule.
std::optional<std::string> zoneOfFile(const std::filesystem::path& path, std::string& problem) {
  if (auto name = nameOfFile(path)) return name;
  return fileRule(path, problem);
}

// A value of TZ: a name or POSIX rule, a zone file's path, or a path below
// the zone files' folder (as the C library reads "right/UTC").
std::optional<std::string> fromTZ(std::string_view value, const TimeZoneSources& sources, std::string& problem) {
  if (value.front() == '/') return zoneOfFile(std::filesystem::path(value), problem);
  if (const auto zone = LocalZone::named(value)) return zone->identifier();
  return zoneOfFile(sources.zoneinfo / std::filesystem::path(value), problem);
}

std::string systemZone(const TimeZoneSources& sources, bool quiet) {
  if (auto zone = nameOfFile(sources.localtime)) return *zone;
  const FileBytes timezone = readSmallFile(sources.timezoneFile);
  const std::string line = timezone.bytes.substr(0, timezone.bytes.find('\n'));
  if (const auto zone = LocalZone::named(line)) return zone->identifier();
  std::string problem;
  if (auto zone = fileRule(sources.localtime, problem)) return *zone;
  if (quiet) return "UTC";
  log::warning(log::domain::core, "no time zone is set on this computer (" + sources.localtime.string() + ": " +
                                      (problem.empty() ? "it names none" : problem) + "); times are in UTC");
  return "UTC";
}

std::string zoneOf(const TimeZoneSources& sources, bool quiet) {
  std::string_view tz = sources.tz ? std::string_view(*sources.tz) : std::string_view();
  // ":" only says what follows is the implementation's: a name or a path.
  if (tz.starts_with(':')) tz.remove_prefix(1);
  if (!tz.empty()) {
    std::string problem;
    if (auto zone = fromTZ(tz, sources, problem)) return *zone;
    if (!quiet) {
      log::warning(log::domain::core, "the TZ variable (\u201C" + *sources.tz + "\u201D) names no time zone" +
                                          (problem.empty() ? "" : " (" + problem + ")") +
                                          "; the system\u2019s time zone is used instead");
    }
  }
  return systemZone(sources, quiet);
}

}  // namespace

std::string hostTimeZone(const TimeZoneSources& sources) { return zoneOf(sources, false); }

std::string hostTimeZoneQuietly(const TimeZoneSources& sources) { return zoneOf(sources, true); }

TimeZoneSources processTimeZoneSources() {
  TimeZoneSources sources;
  if (const char* tz = std::getenv("TZ")) sources.tz = tz;
  if (const char* folder = std::getenv("TZDIR"); folder && folder[0] == '/') sources.zoneinfo = folder;
  return sources;
}

std::string hostTimeZone() { return hostTimeZone(processTimeZoneSources()); }

}  // namespace bv
