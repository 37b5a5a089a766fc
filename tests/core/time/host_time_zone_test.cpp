#include "core/time/host_time_zone.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/unique_fd.h"
#include "core/time/local_zone.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

const fs::path kZoneinfo = "/usr/share/zoneinfo";

// A system whose /etc/localtime links to São Paulo's zone file.
struct SystemZone {
  SystemZone() { fs::create_symlink(kZoneinfo / "America/Sao_Paulo", localtime()); }
  fs::path localtime() const { return folder.path() / "localtime"; }
  fs::path timezone() const { return folder.path() / "timezone"; }
  TimeZoneSources sources(std::optional<std::string> tz) const { return {std::move(tz), localtime(), timezone()}; }
  test::TempDir folder;
};

TEST(HostTimeZone, EveryFormOfTZ) {
  ASSERT_TRUE(fs::exists(kZoneinfo / "America/Sao_Paulo")) << "tzdata is not installed";
  SystemZone system;
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {":Europe/Berlin", "Europe/Berlin"},
      {":/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
      {"/usr/share/zoneinfo/posix/Asia/Tokyo", "Asia/Tokyo"},
      {"<+0530>-05:30", "GMT+05:30"},
      {"UTC-3", "GMT+03:00"},
      {"UTC+0", "UTC"},
      {"<-03>3", "GMT-03:00"},
      {"GMT+05:30", "GMT+05:30"},
      {"IST-5:30", "GMT+05:30"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"IST-2IDT,M3.4.4/26,M10.5.0", "IST-2IDT,M3.4.4/26,M10.5.0"},
      {"XXX-5:30:15", "GMT+05:30:15"},
      {"XXX-24", "GMT+24:00"},
      {"UTC", "UTC"},
      // Below the zone files' folder, as the C library reads it.
      {"right/Europe/Berlin", "Europe/Berlin"},
      {"posix/Asia/Tokyo", "Asia/Tokyo"},
      // Unset or empty: the system's zone, as the desktop's clock shows it.
      {std::nullopt, "America/Sao_Paulo"},
      {"", "America/Sao_Paulo"},
      {":", "America/Sao_Paulo"},
  };
  for (const auto& [tz, expected] : cases) {
    test::CapturedLog log;
    EXPECT_EQ(hostTimeZone(system.sources(tz)), expected) << tz.value_or("(unset)");
    EXPECT_TRUE(log.records().empty()) << log.text();
  }
}

// Files that are no zone file: a folder, an empty or foreign file, one cut
// off within its data or with bytes after its rule, a device, a loop of
// links; each the way TZ names it and as /etc/localtime.
struct NoZoneFiles {
  NoZoneFiles() {
    const std::string berlin = bytesOf(kZoneinfo / "Europe/Berlin");
    std::ofstream(folder.path() / "empty");
    std::ofstream(folder.path() / "text") << "Europe/Berlin\n";
    std::ofstream(folder.path() / "cut", std::ios::binary) << berlin.substr(0, berlin.size() / 2);
    std::ofstream(folder.path() / "cut-in-rule", std::ios::binary) << berlin.substr(0, berlin.size() - 5) << "\n";
    std::ofstream(folder.path() / "trailing", std::ios::binary) << berlin << "UTC0\n";
    fs::create_symlink(folder.path() / "loop-b", folder.path() / "loop-a");
    fs::create_symlink(folder.path() / "loop-a", folder.path() / "loop-b");
  }
  static std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out = {"/usr/share/zoneinfo/", "/dev/null"};
    for (const char* name : {"empty", "text", "cut", "cut-in-rule", "trailing", "loop-a"}) {
      out.push_back((folder.path() / name).string());
    }
    return out;
  }
  test::TempDir folder;
};

TEST(HostTimeZone, WhatNamesNoZoneIsSaidAndTheSystemsIsUsed) {
  SystemZone system;
  const NoZoneFiles files;
  std::vector<std::string> values = {"Mars/Olympus",
                                     "<+0530",
                                     "/nowhere/zoneinfo-less",
                                     "UTC-3 garbage",
                                     "CET-1CEST,M3.5.0,M10.5.0/3 ",
                                     "UTC-99999999999999999999",
                                     "GMT+25:00",
                                     "../../../etc/passwd"};
  for (const std::string& path : files.paths()) values.push_back(":" + path);
  for (const std::string& tz : values) {
    test::CapturedLog log;
    EXPECT_EQ(hostTimeZone(system.sources(tz)), "America/Sao_Paulo") << tz;
    const auto messages = log.messages(log::domain::core);
    ASSERT_EQ(messages.size(), 1u) << tz << log.text();
    EXPECT_NE(messages[0].find("“" + tz + "”"), std::string::npos) << messages[0];
  }
}

TEST(HostTimeZone, ASystemFileThatNamesNoZoneFallsBackToTheNext) {
  const NoZoneFiles files;
  for (const std::string& path : files.paths()) {
    test::TempDir folder;
    const TimeZoneSources sources{std::nullopt, path, folder.path() / "timezone"};
    test::CapturedLog log;
    EXPECT_EQ(hostTimeZone(sources), "UTC") << path;
    EXPECT_EQ(log.messages(log::domain::core).size(), 1u) << path << log.text();
    std::ofstream(sources.timezoneFile) << "Asia/Tokyo\n";
    EXPECT_EQ(hostTimeZone(sources), "Asia/Tokyo") << path;
  }
}

TEST(HostTimeZone, TheSystemsZoneFromItsFiles) {
  test::TempDir folder;
  const TimeZoneSources sources{std::nullopt, folder.path() / "localtime", folder.path() / "timezone"};
  // A copied zone file names no zone: its closing rule does.
  fs::copy_file(kZoneinfo / "Asia/Kolkata", sources.localtime);
  EXPECT_EQ(hostTimeZone(sources), "GMT+05:30");
  fs::remove(sources.localtime);
  std::ofstream(sources.timezoneFile) << "America/New_York\n";
  EXPECT_EQ(hostTimeZone(sources), "America/New_York");
  fs::remove(sources.timezoneFile);
  test::CapturedLog log;
  EXPECT_EQ(hostTimeZone(sources), "UTC");
  EXPECT_EQ(log.messages(log::domain::core).size(), 1u) << log.text();
}

// The C library's offsets for every zone file, at the given instants, and
// the exact instants where its offset changes between two of them; worked
// out in a child of its own, where TZ may change.
struct LibraryChange {
  std::int64_t at = 0;  // the first second of the new offset
  long before = 0;
  long after = 0;
};
struct LibraryReading {
  std::vector<long> offsets;
  std::vector<LibraryChange> changes;
};

long libraryOffset(std::int64_t at) {
  const auto t = static_cast<time_t>(at);
  tm fields{};
  ::localtime_r(&t, &fields);
  return fields.tm_gmtoff;
}

std::vector<LibraryReading> readByTheCLibrary(const std::vector<fs::path>& files,
                                              const std::vector<std::int64_t>& instants) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    const auto put = [&](const void* data, std::size_t size) {
      if (::write(pipe[1], data, size) != static_cast<ssize_t>(size)) ::_exit(1);
    };
    for (const fs::path& file : files) {
      ::setenv("TZ", (":" + file.string()).c_str(), 1);
      ::tzset();
      std::vector<long> offsets;
      for (const std::int64_t at : instants) offsets.push_back(libraryOffset(at));
      put(offsets.data(), offsets.size() * sizeof(long));
      std::vector<LibraryChange> changes;
      for (std::size_t i = 1; i < instants.size(); ++i) {
        if (offsets[i] == offsets[i - 1]) continue;
        std::int64_t low = instants[i - 1];
        std::int64_t high = instants[i];
        while (high - low > 1) {
          const std::int64_t middle = low + (high - low) / 2;
          (libraryOffset(middle) == offsets[i - 1] ? low : high) = middle;
        }
        changes.push_back({high, offsets[i - 1], offsets[i]});
      }
      const std::size_t count = changes.size();
      put(&count, sizeof count);
      put(changes.data(), count * sizeof(LibraryChange));
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  const UniqueFd in(pipe[0]);
  const auto get = [&](void* data, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
      const ssize_t n = ::read(in.get(), static_cast<char*>(data) + got, size - got);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  };
  std::vector<LibraryReading> readings;
  for (std::size_t file = 0; file < files.size(); ++file) {
    LibraryReading reading;
    reading.offsets.resize(instants.size());
    std::size_t count = 0;
    if (!get(reading.offsets.data(), instants.size() * sizeof(long)) || !get(&count, sizeof count)) break;
    reading.changes.resize(count);
    if (!get(reading.changes.data(), count * sizeof(LibraryChange))) break;
    readings.push_back(std::move(reading));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return readings;
}

// Every zone file of the system (a version that has a closing rule), read
// the way a copied /etc/localtime is, by its rule alone: at times past the
// end of every file's table, its offsets and the instants of its changes are
// those the C library reads from the same file, and an hour that comes twice
// is read as its first pass (summer time behind standard time included).
TEST(HostTimeZone, EveryZoneFilesRuleReadsAsTheCLibraryReadsIt) {
  std::vector<fs::path> files;
  for (auto entry = fs::recursive_directory_iterator(kZoneinfo); entry != fs::recursive_directory_iterator(); ++entry) {
    // The same files again, and again on a clock that counts leap seconds.
    if (entry.depth() == 0 && (entry->path().filename() == "posix" || entry->path().filename() == "right")) {
      entry.disable_recursion_pending();
    }
    if (!entry->is_regular_file() || entry->is_symlink()) continue;
    std::ifstream in(entry->path(), std::ios::binary);
    char head[5] = {};
    if (in.read(head, 5) && std::string_view(head, 4) == "TZif" && head[4] >= '2') files.push_back(entry->path());
  }
  ASSERT_GT(files.size(), 300u) << "tzdata is not installed";
  // Twice a day through 2100, past the end of every file's table (2037 for
  // most, 2087 where Ramadan's changes are listed).
  std::vector<std::int64_t> instants;
  const std::int64_t start = 4'102'444'800;  // 2100-01-01T00:00:00Z
  for (std::int64_t at = start; at < start + 366 * 86'400; at += 12 * 3600) instants.push_back(at);
  const std::vector<LibraryReading> library = readByTheCLibrary(files, instants);
  ASSERT_EQ(library.size(), files.size());

  test::TempDir folder;
  const TimeZoneSources copied{std::nullopt, folder.path() / "localtime", folder.path() / "timezone"};
  for (std::size_t index = 0; index < files.size(); ++index) {
    const std::string name = files[index].lexically_relative(kZoneinfo).string();
    fs::copy_file(files[index], copied.localtime, fs::copy_options::overwrite_existing);
    test::CapturedLog log;
    const std::string identifier = hostTimeZone(copied);
    const auto zone = LocalZone::named(identifier);
    ASSERT_TRUE(zone) << name << ": " << identifier;
    if (identifier == "UTC" && !log.records().empty()) {
      ADD_FAILURE() << name << " read as no zone: " << log.text();
      continue;
    }
    int wrong = 0;
    for (std::size_t i = 0; i < instants.size() && wrong < 3; ++i) {
      const long ours = zone->offsetAt(Date(std::chrono::seconds(instants[i])));
      if (ours != library[index].offsets[i]) {
        ADD_FAILURE() << name << " (" << identifier << ") at " << instants[i] << ": " << ours << " not "
                      << library[index].offsets[i];
        ++wrong;
      }
    }
    for (const LibraryChange& change : library[index].changes) {
      const Date at{std::chrono::seconds(change.at)};
      const Date before = at - std::chrono::seconds(1);
      EXPECT_EQ(zone->offsetAt(before), change.before) << name << " before the change at " << change.at;
      EXPECT_EQ(zone->offsetAt(at), change.after) << name << " at the change at " << change.at;
      if (change.after < change.before) {
        // The last second before clocks go back comes again: its first pass.
        const WallClock repeated = zone->wallClock(before);
        EXPECT_TRUE(zone->repeats(repeated)) << name << " at " << change.at;
        EXPECT_EQ(zone->instant(repeated), before) << name << " at " << change.at;
      }
    }
  }
}

}  // namespace
}  // namespace bv
