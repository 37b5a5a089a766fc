#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <stop_token>
#include <thread>
#include <tuple>

#include "core/concurrency/cancelled.h"
#include "core/text/case.h"
#include "localtools/local_folder_fixture.h"

namespace bv {
namespace {

using test::LocalFolderFixture;
using Hit = std::tuple<std::string, double, std::string>;

std::vector<Hit> hits(const JSONValue& result) {
  std::vector<Hit> out;
  for (const JSONValue& m : *result.member("matches")->ifArray()) {
    out.emplace_back(*m.member("path")->ifString(), *m.member("line")->ifNumber(), *m.member("snippet")->ifString());
  }
  return out;
}

// Files rewritten in place while searches read them. A reader may see any
// mix of two versions, but every hit is a line that holds the query, as it
// was read, and the files around them are not disturbed.
TEST(SearchFilesThreads, FilesChangingWhileSearched) {
  LocalFolderFixture f;
  const std::vector<std::string> versions = {
      "hit one\n",
      "none\nHIT two\n",
      "",
      "hit three\n" + std::string(300000, 'x'),                 // over the size limit
      std::string("hit four\n\0", 10),                          // binary
      "hit five\n" + std::string(100000, 'y') + "\nhit six\n",  // over several reads
  };
  const auto changing = [](int i) { return "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt"; };
  for (int i = 0; i < 10; ++i) {
    f.write(changing(i), versions[0]);
    f.write("d" + std::to_string(i % 4) + "/steady" + std::to_string(i) + ".txt", "steady hit\n");
  }
  std::atomic<bool> done = false;
  std::jthread writer([&] {
    for (std::size_t round = 0; !done; ++round) {
      std::ofstream(f.root() / changing(static_cast<int>(round % 10)), std::ios::binary | std::ios::trunc)
          << versions[round % versions.size()];
    }
  });
  for (int search = 0; search < 15; ++search) {
    const JSONValue result =
        f.run(LocalToolName::local_search_files, f.scoped({{"query", "hit"}, {"maxMatches", 40.0}}));
    std::size_t steady = 0;
    for (const auto& [path, line, snippet] : hits(result)) {
      if (snippet == "steady hit") {
        ++steady;
        continue;
      }
      EXPECT_TRUE(path.find("/f") != std::string::npos && line >= 1) << path << ":" << line;
      EXPECT_TRUE(text::foldCase(snippet).find("hit") != std::string::npos) << path << ":" << line;
    }
    EXPECT_EQ(steady, 10u);
    EXPECT_EQ(*result.member("truncated"), JSONValue(false));
  }
  done = true;
}

TEST(SearchFilesThreads, EndsInCancelledWhenStopped) {
  LocalFolderFixture f;
  for (int i = 0; i < 200; ++i) f.write("d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt", "text\n");
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_THROW(f.executor->searchFiles(f.scoped({{"query", "text"}}), stopped.get_token()), Cancelled);

  // A stop while it runs ends it the same way, its threads joined.
  for (int round = 0; round < 5; ++round) {
    std::stop_source stop;
    std::jthread stopper([&] { stop.request_stop(); });
    EXPECT_THROW(
        f.executor->execute(LocalToolName::local_search_files, f.scoped({{"query", "text"}}), stop.get_token()),
        Cancelled);
  }
}

}  // namespace
}  // namespace bv
