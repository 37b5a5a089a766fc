#include "core/time/host_time_zone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
      {"UTC", "UTC"},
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

TEST(HostTimeZone, WhatNamesNoZoneIsSaidAndTheSystemsIsUsed) {
  SystemZone system;
  for (const std::string tz : {"Mars/Olympus", "<+0530", "/nowhere/zoneinfo-less"}) {
    test::CapturedLog log;
    EXPECT_EQ(hostTimeZone(system.sources(tz)), "America/Sao_Paulo") << tz;
    const auto messages = log.messages(log::domain::core);
    ASSERT_EQ(messages.size(), 1u) << log.text();
    EXPECT_NE(messages[0].find("“" + tz + "”"), std::string::npos) << messages[0];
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

}  // namespace
}  // namespace bv
