/*
 * Checks that glib::logSink hands each record to GLib's structured writer with the right level and
 * domain. keepRecord is installed as GLib's writer and copies each record's GLIB_DOMAIN and
 * MESSAGE fields into the shared `written` list under a mutex. The test logs at four levels,
 * removes the sink and logs once more, then compares the list with what is expected.
 */
#include "platform/linux/glib/glib_log_sink.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace bv;

namespace {

struct Written {
  GLogLevelFlags level;
  std::string domain;
  std::string message;
  bool operator==(const Written&) const = default;
};

std::mutex writtenMutex;
std::vector<Written> written;

std::string field(const GLogField* fields, gsize count, std::string_view key) {
  for (gsize i = 0; i < count; ++i) {
    if (key == fields[i].key) {
      const auto* text = static_cast<const char*>(fields[i].value);
      // A negative length marks a NUL-terminated value; otherwise the length gives the byte count.
      return fields[i].length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(fields[i].length));
    }
  }
  // A missing field yields this marker, so it shows up in the failure message.
  return "(missing)";
}

GLogWriterOutput keepRecord(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  std::lock_guard lock(writtenMutex);
  written.push_back({level, field(fields, count, "GLIB_DOMAIN"), field(fields, count, "MESSAGE")});
  return G_LOG_WRITER_HANDLED;
}

TEST(GLibLogSink, RecordsReachGLibsWriterWithTheirDomainAndLevel) {
  // GLib takes one writer for the life of the process.
  g_log_set_writer_func(keepRecord, nullptr, nullptr);
  log::setSink(&glib::logSink);
  log::debug(log::domain::platform, "no power profiles daemon");
  log::info(log::domain::api, "refreshed");
  log::warning(log::domain::runner, "heartbeat failed; trying again in 15 s");
  // An error of ours must not abort the program as GLib's own error level does.
  log::error(log::domain::app, "main-thread work failed");
  // Once the sink is removed, the last record never reaches keepRecord, so only four records are
  // expected.
  log::setSink(nullptr);
  log::warning(log::domain::runner, "after the sink went: standard error");

  const std::vector<Written> expected = {
      {G_LOG_LEVEL_DEBUG, "brivanta-platform", "no power profiles daemon"},
      {G_LOG_LEVEL_INFO, "brivanta-api", "refreshed"},
      {G_LOG_LEVEL_WARNING, "brivanta-runner", "heartbeat failed; trying again in 15 s"},
      {G_LOG_LEVEL_CRITICAL, "brivanta-app", "main-thread work failed"},
  };
  std::lock_guard lock(writtenMutex);
  EXPECT_EQ(written, expected);
}

}  // namespace
