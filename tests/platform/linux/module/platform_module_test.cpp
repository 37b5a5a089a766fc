// Loading a platform module on first use, and what is said when it cannot be.

#include "platform/linux/module/platform_module.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
      {"missing file", scratch.path() / "gone.so", kTrackerModuleEntry, "No such file or directory"},
      {"a folder", scratch.path(), kTrackerModuleEntry, "it is not a regular file"},
      {"a bare name", kTrackerModuleFile, kTrackerModuleEntry, "the program's own folder could not be found"},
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

// The process's working folder, for as long as this lives.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() { std::filesystem::current_path(before_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// The app started from a folder where someone left a library under the
// module's name, or a libtool archive naming one: only the file beside the
// program is ever loaded, and a file that is only readable is enough.
TEST(ModulePlace, OnlyTheFileBesideTheProgramIsLoaded) {
  enum class Plant { libraryUnderTheModulesName, libtoolArchive };
  for (const Plant plant : {Plant::libraryUnderTheModulesName, Plant::libtoolArchive}) {
    SCOPED_TRACE(plant == Plant::libtoolArchive ? "a libtool archive" : "a library under the module's name");
    test::TempDir scratch;
    const auto program = scratch.path() / "bin" / "brivanta";
    const auto work = scratch.path() / "work";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::create_directories(work);
    const auto planted = work / (plant == Plant::libtoolArchive ? "planted-library.so" : kTrackerModuleFile);
    std::filesystem::copy_file(BV_PLANTED_LIBRARY, planted);
    if (plant == Plant::libtoolArchive) {
      std::ofstream(work / (std::string(kTrackerModuleFile) + ".la"))
          << "dlname='planted-library.so'\nlibdir='" << work.string() << "'\ninstalled=yes\n";
    }
    const WorkingFolder inWork(work);
    const auto beside = moduleBeside(program, kTrackerModuleFile);
    EXPECT_EQ(beside, program.parent_path() / kTrackerModuleFile);

    const auto load = [&](const std::filesystem::path& file) -> std::string {
      PlatformModule module(file, {.feature = "Search", .package = "libsearch-0", .entry = kTrackerModuleEntry});
      try {
        module.entry();
        return "loaded";
      } catch (const PlatformModule::Missing& missing) {
        return missing.what();
      }
    };
    test::CapturedLog log;
    EXPECT_EQ(load(beside), "Search support isn't installed: " + beside.string() +
                                " could not be loaded (No such file or directory). Install the libsearch-0 package, "
                                "or reinstall Brivanta.");
    EXPECT_NE(load(kTrackerModuleFile).find("the program's own folder could not be found"), std::string::npos);

    // Installed as packages install shared objects: read, not executed.
    std::filesystem::copy_file(test::builtPlatformModule(kTrackerModuleFile), beside);
    std::filesystem::permissions(beside, std::filesystem::perms(0644));
    EXPECT_EQ(load(beside), "loaded");

    const auto mark = work / "planted-library-ran";
    EXPECT_FALSE(std::filesystem::exists(mark)) << "the planted library ran";
    // The mark is seen: named by its own full path, the planted library loads and leaves it.
    EXPECT_EQ(load(planted), "loaded");
    EXPECT_TRUE(std::filesystem::exists(mark));
  }
}

}  // namespace
}  // namespace bv
