// Loading a platform module on first use, and what is said when it cannot be.

#include "platform/linux/module/platform_module.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/tracker/tracker_index.h"
#include "support/log_capture.h"
#include "support/platform_modules.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

TEST(PlatformModule, LoadsOnceOrSaysOnceWhyItCannot) {
  test::TempDir scratch;
  const auto notAModule = scratch.path() / "not-a-module.so";
  std::ofstream(notAModule) << "text, not code";
  const auto built = test::builtPlatformModule(kTrackerModuleFile);
  struct Case {
    const char* name;
    std::filesystem::path file;
    std::string entry;
    const char* reason;  // in the error; none when it loads
  };
  const Case cases[] = {
      {"loads", built, kTrackerModuleEntry, nullptr},
      {"missing file", scratch.path() / "gone.so", kTrackerModuleEntry, "gone.so"},
      {"not a shared object", notAModule, kTrackerModuleEntry, "not-a-module.so"},
      {"another version's entry", built, "bv_tracker_index_connect_v0",
       "has no entry point bv_tracker_index_connect_v0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CapturedLog log;
    PlatformModule module(c.file, {.feature = "Search", .package = "libsearch-0", .entry = c.entry});
    if (!c.reason) {
      void* const entry = module.entry();
      EXPECT_NE(entry, nullptr);
      EXPECT_EQ(module.entry(), entry);
      EXPECT_TRUE(log.records().empty()) << log.text();
      continue;
    }
    for (int use = 0; use < 2; ++use) {
      try {
        module.entry();
        ADD_FAILURE() << "no error";
      } catch (const PlatformModule::Missing& missing) {
        const std::string text = missing.what();
        EXPECT_TRUE(text.starts_with("Search support isn't installed: " + c.file.string() + " could not be loaded ("))
            << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("Install the libsearch-0 package, or reinstall Brivanta.")) << text;
      }
    }
    EXPECT_EQ(log.messages(log::domain::platform).size(), 1u) << log.text();
  }
}

}  // namespace
}  // namespace bv
