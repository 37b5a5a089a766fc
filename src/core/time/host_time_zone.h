#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

// Where the user's zone is read from: the TZ variable (absent when unset)
// and the system's zone files.
struct TimeZoneSources {
  std::optional<std::string> tz;
  std::filesystem::path localtime = "/etc/localtime";
  std::filesystem::path timezoneFile = "/etc/timezone";
  // Where a TZ that is neither a name, a rule nor an absolute path is looked
  // for (TZDIR, as the C library has it).
  std::filesystem::path zoneinfo = "/usr/share/zoneinfo";
};

// The identifier of this computer's time zone, as LocalZone::named reads it.
// TZ first, in every form a desktop sets: an IANA name ("Europe/Berlin",
// ":Europe/Berlin"), a zone file's path (":/usr/share/zoneinfo/Asia/Kolkata"),
// ICU's name of a fixed offset ("GMT+05:30"), or a POSIX value
// ("<+0530>-05:30", "UTC-3", "CET-1CEST,M3.5.0,M10.5.0/3"), or a zone file
// below the zone files' folder ("right/Europe/Berlin"); a fixed offset goes
// by its GMT name ("GMT+05:30"). Unset or empty, and where TZ names no zone
// (a folder, an unreadable, empty or foreign file; said in the log), the
// system's zone: the name /etc/localtime links to, else /etc/timezone, else
// the rule at the end of that zone file. Only where nothing names one is it
// UTC, said in the log. Never throws.
std::string hostTimeZone(const TimeZoneSources& sources);
// The same, saying nothing in the log (for readers that ask on every use).
std::string hostTimeZoneQuietly(const TimeZoneSources& sources);
// This process's sources: TZ, TZDIR and the system's files.
TimeZoneSources processTimeZoneSources();
// The zone from this process's sources.
std::string hostTimeZone();

}  // namespace bv
