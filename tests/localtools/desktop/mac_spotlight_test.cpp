// The spotlight tool over the folder search.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>

#include "localtools/desktop/mac_spotlight_input.h"
#include "mac_fixture.h"

namespace bv {
namespace {

using test::MacFixture;
using Tool = LocalToolName;
namespace fs = std::filesystem;

void setModified(const fs::path& path, long seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ::lutimes(path.c_str(), times);
}

std::vector<std::string> paths(const JSONValue& result) {
  std::vector<std::string> out;
  for (const auto& hit : *result.member("results")->ifArray()) out.push_back(*hit.member("path")->ifString());
  return out;
}

TEST(MacSpotlightInput, TermsKeepLettersNumbersAndAFewMarks) {
  EXPECT_EQ(MacInput::searchTerms("Café 2024 \"quoted\" *star* back\\slash"),
            (std::vector<std::string>{"Café", "2024", "quoted", "star", "back", "slash"}));
  EXPECT_EQ(MacInput::searchTerms("-- @ ..."), std::vector<std::string>{});
  EXPECT_EQ(MacInput::searchTerms("a b c d e f g h i j").size(), 8u);
  EXPECT_EQ(MacInput::searchTerms("o'brien c++ #tag user@host ５"),
            (std::vector<std::string>{"o'brien", "c++", "#tag", "user@host", "５"}));
}

TEST(MacSpotlightInput, RefusalsTheAgentReads) {
  MacFixture f;
  const std::pair<ToolInput, std::string> cases[] = {
      {{}, "Invalid input: query is required."},
      {{{"query", "!!!"}}, "Invalid input: query needs at least one letter or number."},
      {{{"query", std::string(121, 'a')}}, "Invalid input: query is longer than 120 characters."},
      {{{"query", "a"}, {"kind", "PDF"}}, "Invalid input: kind must be pdf, doc, spreadsheet, presentation or any."},
      {{{"query", "a"}, {"limit", 0}}, "Invalid input: limit must be a whole number from 1 to 50."},
      {{{"query", "a"}, {"limit", 51}}, "Invalid input: limit must be a whole number from 1 to 50."},
      {{{"query", "a"}, {"limit", 2.5}}, "Invalid input: limit must be a whole number from 1 to 50."},
      {{{"query", "a"}, {"scopeId", "nowhere"}},
       "No approved local folder matches “nowhere”. Approve it in Brivanta Settings (Ctrl+,) → Approved Local "
       "Folders."},
  };
  for (const auto& [input, text] : cases) EXPECT_EQ(f.error(Tool::mac_spotlight_search, input), text);
}

// The agent types without accents; names and text have them.
TEST(MacSpotlight, AccentsAndLetterCaseDoNotMatter) {
  MacFixture f;
  f.write("M\u00FCller Angebot.pdf", "x");
  f.write("Stra\u00DFenplan.odt", "x");
  f.write("notes.md", "Die Gr\u00F6\u00DFe des Raums");
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"Muller", {"M\u00FCller Angebot.pdf"}},
      {"MU\u0308LLER", {"M\u00FCller Angebot.pdf"}},
      {"strasse", {"Stra\u00DFenplan.odt"}},
      {"grosse", {"notes.md"}},
  };
  for (const auto& [query, expected] : cases) {
    EXPECT_EQ(paths(f.run(Tool::mac_spotlight_search, {{"query", query}})), expected) << query;
  }
}

TEST(MacSpotlight, FindsByNameAndWordStartNewestFirstLeavingOutWhatMustStayHidden) {
  MacFixture f;
  f.write("Budget 2026.pdf", "x");
  f.write("notes/plan.md", "The BUDGETING meeting");
  f.write("notes/other.md", "overbudget is no word start");
  f.write("build/budget.pdf", "x");
  f.write("deep/.git/budget.txt", "x");
  f.write("deep/node_modules/x/budget.txt", "x");
  f.write(".env.budget", "x");
  f.write(".ssh/id_rsa", "budget");
  f.write(".env", "budget");
  f.mkdir("Budget.pages");
  f.mkdir("budget-folder");
  f.writeOutside("budget-outside.pdf", "x");
  f.symlink("link-out.pdf", f.outside() / "budget-outside.pdf");
  f.symlink("link-in.pdf", "Budget 2026.pdf");
  setModified(f.root() / "Budget 2026.pdf", 3000);
  setModified(f.root() / "notes/plan.md", 2000);
  setModified(f.root() / "Budget.pages", 1000);
  setModified(f.root() / "budget-folder", 1000);

  const JSONValue result = f.run(Tool::mac_spotlight_search, {{"query", "budget"}});
  EXPECT_EQ(paths(result),
            (std::vector<std::string>{"Budget 2026.pdf", "notes/plan.md", "Budget.pages", "budget-folder"}));
  const auto& hits = *result.member("results")->ifArray();
  EXPECT_EQ(*hits[0].member("kind"), JSONValue("pdf"));
  EXPECT_EQ(*hits[0].member("modified"), JSONValue("1970-01-01T00:50:00Z"));
  EXPECT_EQ(*hits[0].member("scopeId"), JSONValue(f.scopeId()));
  EXPECT_EQ(*hits[1].member("kind"), JSONValue("doc"));
  EXPECT_EQ(*hits[2].member("kind"), JSONValue("doc"));
  EXPECT_EQ(*hits[3].member("kind"), JSONValue("folder"));
  EXPECT_EQ(*result.member("query"), JSONValue("budget"));
  EXPECT_EQ(*result.member("kind"), JSONValue("any"));
  EXPECT_EQ(*result.member("truncated"), JSONValue(false));
  EXPECT_EQ(result.member("unavailableFolders"), nullptr);

  EXPECT_EQ(paths(f.run(Tool::mac_spotlight_search, {{"query", "budget"}, {"kind", "pdf"}})),
            std::vector<std::string>{"Budget 2026.pdf"});
  const JSONValue limited = f.run(Tool::mac_spotlight_search, {{"query", "budget"}, {"limit", 1}});
  EXPECT_EQ(paths(limited).size(), 1u);
  EXPECT_EQ(*limited.member("truncated"), JSONValue(true));
  // Every term must match.
  EXPECT_EQ(paths(f.run(Tool::mac_spotlight_search, {{"query", "budget meeting"}})),
            std::vector<std::string>{"notes/plan.md"});
}

TEST(MacSpotlight, FoldersAreSearchedInOrderOnceEachAndAFailingOneIsNamed) {
  MacFixture f;
  f.write("shared/report.txt", "x");
  setModified(f.root() / "shared/report.txt", 100);
  f.write("a-report.txt", "x");
  setModified(f.root() / "a-report.txt", 100);
  f.store->addFolder(f.root() / "shared", std::string("Shared"), false);
  const fs::path gone = f.temp.path() / "gone";
  fs::create_directories(gone);
  f.store->addFolder(gone, std::string("Gone"), false);
  fs::remove(gone);

  const JSONValue result = f.run(Tool::mac_spotlight_search, {{"query", "report"}});
  // Same time: by absolute path. The shared file is reported once, from the first folder.
  EXPECT_EQ(paths(result), (std::vector<std::string>{"a-report.txt", "shared/report.txt"}));
  EXPECT_EQ(*result.member("unavailableFolders"), JSONValue(JSONValue::Array{"Gone"}));
  // With every chosen folder failing, the call fails.
  EXPECT_FALSE(f.error(Tool::mac_spotlight_search, {{"query", "report"}, {"scopeId", "Gone"}}).empty());
}

TEST(MacSpotlight, OnlyTheFirstTwelveFoldersAreSearched) {
  MacFixture f;
  for (int i = 0; i < 12; ++i) {
    const fs::path folder = f.temp.path() / ("f" + std::to_string(i));
    fs::create_directories(folder);
    f.store->addFolder(folder, std::nullopt, false);
  }
  const JSONValue result = f.run(Tool::mac_spotlight_search, {{"query", "anything"}});
  EXPECT_EQ(*result.member("truncated"), JSONValue(true));
}

TEST(MacSpotlight, WithoutFoldersTheUserIsAskedAndADeclineIsReported) {
  MacFixture f;
  f.store->removeFolder(f.folder.id);
  auto prompter = std::make_shared<test::FakeFolderPrompter>();
  prompter->answer = [](const auto&) { return std::nullopt; };
  f.store->setApprovalPrompter(prompter);
  EXPECT_EQ(f.error(Tool::mac_spotlight_search, {{"query", "x"}}),
            "No approved local folders on this Mac. Approve a folder in Brivanta Settings (Ctrl+,) → Approved Local "
            "Folders.");
  EXPECT_EQ(prompter->requests.size(), 1u);
}

TEST(MacSpotlight, AFolderSearchStopsAtTheTimeLimitWithWhatItFound) {
  MacFixture f;
  for (int i = 0; i < 5; ++i) f.write("match" + std::to_string(i) + ".txt", "x");
  // Each step of the walk takes four seconds on the clock.
  class SlowClock final : public MonotonicClock {
   public:
    TimePoint now() override { return TimePoint(std::chrono::seconds(4 * ++calls)); }
    int calls = 0;
  } clock;
  FolderNameSearch search(clock);
  const auto result = f.store->withScopedAccess(f.scopeId(), std::nullopt, false, [&](const FolderScope& scope) {
    return search.search(scope, {"match"}, MacSearchKind::any, {});
  });
  EXPECT_TRUE(result.truncated);
  EXPECT_LT(result.paths.size(), 5u);
}

// A folder's walk ends once it has one hit more than the call can use, in
// walk order; what the folder may not show never counts, and a file reached
// through a link counts once.
TEST(MacSpotlight, AFolderSearchStopsOnceItHasMoreHitsThanWanted) {
  MacFixture f;
  f.write("a/.env.match", "x");
  f.write("a/node_modules/match.txt", "x");
  f.symlink("a-link-in.txt", "b-match.txt");
  f.writeOutside("match-outside.txt", "x");
  f.symlink("a-link-out-match.txt", f.outside() / "match-outside.txt");
  f.write("b-match.txt", "x");
  f.write("c.txt", "a MATCHING word");
  // More than the walk may run ahead of the files it has read.
  constexpr int kMany = 1500;
  for (int i = 0; i < kMany; ++i) f.write("m/match" + std::to_string(10000 + i) + ".txt", "x");

  // Time stands still; each walked entry asks it once.
  class CountingClock final : public MonotonicClock {
   public:
    TimePoint now() override {
      ++calls;
      return TimePoint{};
    }
    int calls = 0;
  } clock;
  FolderNameSearch search(clock);
  const auto find = [&](std::size_t wanted) {
    return f.store->withScopedAccess(f.scopeId(), std::nullopt, false, [&](const FolderScope& scope) {
      return search.search(scope, {"match"}, MacSearchKind::any, {}, wanted);
    });
  };
  const std::string root = f.root().string() + "/";
  const auto two = find(2);
  EXPECT_EQ(two.paths, (std::vector<std::string>{root + "b-match.txt", root + "c.txt"}));
  EXPECT_TRUE(two.truncated);
  EXPECT_LT(clock.calls, kMany);  // the walk ended long before the last file

  const auto all = find(kMany + 2);
  EXPECT_EQ(all.paths.size(), kMany + 2u);
  EXPECT_FALSE(all.truncated);
  EXPECT_TRUE(find(kMany + 1).truncated);

  // Through the tool: the limit asked for.
  const JSONValue limited = f.run(Tool::mac_spotlight_search, {{"query", "match"}, {"limit", 5}});
  EXPECT_EQ(paths(limited).size(), 5u);
  EXPECT_EQ(*limited.member("truncated"), JSONValue(true));
}

}  // namespace
}  // namespace bv
