// Linked into every GUI test program: a warning or critical of the toolkit
// fails the test that was running, with the message, instead of scrolling
// past in the output (an abort would lose the test's context).

#include <glib.h>
#include <gtest/gtest.h>

#include <string_view>

#include "support/toolkit_warnings.h"

namespace bv::test {

namespace {

std::string_view fieldValue(const GLogField* fields, gsize count, std::string_view key) {
  for (gsize i = 0; i < count; ++i) {
    if (key != fields[i].key || !fields[i].value) continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    return fields[i].length < 0 ? std::string_view(text)
                                : std::string_view(text, static_cast<std::size_t>(fields[i].length));
  }
  return {};
}

std::string_view levelName(GLogLevelFlags level) {
  if (level & G_LOG_LEVEL_CRITICAL) return "CRITICAL";
  if (level & G_LOG_LEVEL_WARNING) return "WARNING";
  return {};
}

// Every message still goes to the default writer: the output keeps it in
// its place among the others.
GLogWriterOutput failOnToolkitWarning(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const std::string_view domain = fieldValue(fields, count, "GLIB_DOMAIN");
  const std::string_view message = fieldValue(fields, count, "MESSAGE");
  if (failsGuiTest(domain, levelName(level), message)) {
    ADD_FAILURE() << domain << "-" << levelName(level) << ": " << message;
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

class FailOnToolkitWarnings : public ::testing::Environment {
 public:
  // Messages sent through g_log() reach the writer through GLib's default
  // handler, so one writer sees them all.
  void SetUp() override { g_log_set_writer_func(failOnToolkitWarning, nullptr, nullptr); }
};

[[maybe_unused]] const auto* const kInstalled = ::testing::AddGlobalTestEnvironment(new FailOnToolkitWarnings);

}  // namespace

}  // namespace bv::test
