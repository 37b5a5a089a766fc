/*
 * Checks the log: records go to the sink installed, or to standard error once it is cleared; debug
 * records pass only for domains named in G_MESSAGES_DEBUG; and standard error gets one line per
 * record. The captured records sit in one static list, which the test that uses it clears first.
 */
#include "core/log/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bv {
namespace {

struct Record {
  log::Level level;
  std::string domain;
  std::string message;
  bool operator==(const Record&) const = default;
};

std::vector<Record>& records() {
  static std::vector<Record> all;
  return all;
}

void capture(log::Level level, std::string_view domain, std::string_view message) {
  records().push_back({level, std::string(domain), std::string(message)});
}

TEST(Log, RecordsGoToTheSinkInstalled) {
  records().clear();
  log::setSink(&capture);
  log::warning(log::domain::runner, "heartbeat failed; trying again in 15 s");
  log::debug(log::domain::api, "refreshing");
  // With no sink, the error goes to standard error, so only the two records above are captured.
  log::setSink(nullptr);  // back to standard error
  log::error(log::domain::app, "not captured");
  const std::vector<Record> expected = {
      {log::Level::warning, "brivanta-runner", "heartbeat failed; trying again in 15 s"},
      {log::Level::debug, "brivanta-api", "refreshing"},
  };
  EXPECT_EQ(records(), expected);
}

TEST(Log, DebugRecordsOnlyWhenTheirDomainIsAskedFor) {
  struct Case {
    const char* setting;  // nullptr: unset
    bool runner;
  };
  // Unset or empty asks for no debug records, and "all" asks for every domain. Names may be split
  // by spaces or commas but must match whole, so a prefix or a longer name does not count.
  for (const Case c : {Case{nullptr, false}, Case{"", false}, Case{"all", true}, Case{"brivanta-runner", true},
                       Case{"brivanta-api brivanta-runner", true}, Case{"brivanta-api,brivanta-runner", true},
                       Case{"brivanta-run", false}, Case{"brivanta-runner-x", false}}) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    if (c.setting) {
      ::setenv("G_MESSAGES_DEBUG", c.setting, 1);
    } else {
      ::unsetenv("G_MESSAGES_DEBUG");
    }
    EXPECT_EQ(log::debugWanted(log::domain::runner), c.runner);
  }
  ::unsetenv("G_MESSAGES_DEBUG");
}

TEST(Log, StandardErrorGetsOneLinePerRecord) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Standard error is saved and pointed at the pipe, then put back and the write end closed, so
  // the read sees only these two calls.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(pipeFds[1], STDERR_FILENO);
  log::writeToStandardError(log::Level::warning, "brivanta-host", "app not running; answering unavailable");
  log::writeToStandardError(log::Level::debug, "brivanta-host", "hidden unless asked for");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(pipeFds[1]);
  std::string text(256, '\0');
  text.resize(static_cast<size_t>(::read(pipeFds[0], text.data(), text.size())));
  ::close(pipeFds[0]);
  // The line reads domain, level, message; the debug record writes nothing, because its domain is
  // not asked for.
  EXPECT_EQ(text, "brivanta-host: warning: app not running; answering unavailable\n");
}

}  // namespace
}  // namespace bv
