#include "app/model/attention/workspace_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text/graphemes.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

InputRequestItem namedRequest(const std::string& id, const std::string& workspaceName) {
  return {"run-" + id, id, "Weekly review", workspaceName, {}};
}

class WorkspaceNamesTest : public ::testing::Test {
 protected:
  ManualMainQueue queue;
  TempDir dir;
  Defaults defaults{dir.path() / "defaults.json", &queue};
  Observable<ListedInputRequests> listed{queue, {}};
};

// The requests name the workspace they were fetched for; what can't be told
// for sure names nothing; a name too long for a row is cut after a word,
// and says so.
TEST_F(WorkspaceNamesTest, AWorkspaceIsNamedByItsOwnRequests) {
  std::string longName;
  for (int i = 0; i < 30; ++i) longName += "Betá ";
  std::string cut;
  for (int i = 0; i < 16; ++i) cut += "Betá ";
  cut.pop_back();
  cut += "…";
  // Words of 7: the 79th character falls inside the twelfth.
  std::string longWords;
  for (int i = 0; i < 20; ++i) longWords += "Gamma" + std::to_string(i % 10) + " ";
  std::string wordsCut;
  for (int i = 0; i < 11; ++i) wordsCut += "Gamma" + std::to_string(i % 10) + " ";
  wordsCut.pop_back();
  wordsCut += "…";
  const std::string oneWord(100, 'x');
  struct Case {
    const char* name;
    std::optional<std::string> fetchedFor;
    std::vector<InputRequestItem> requests;
    std::optional<std::string> beta;
    std::optional<std::string> acme;
  } cases[] = {
      {"one request", "beta", {namedRequest("a", "Beta GmbH")}, "Beta GmbH", std::nullopt},
      {"requests that agree",
       "beta",
       {namedRequest("a", "Beta GmbH"), namedRequest("b", "Beta GmbH")},
       "Beta GmbH",
       std::nullopt},
      {"outside text made plain", "beta", {namedRequest("a", "  Beta\u202e GmbH\n")}, "Beta GmbH", std::nullopt},
      {"no request", "beta", {}, std::nullopt, std::nullopt},
      {"an empty name", "beta", {namedRequest("a", " \t")}, std::nullopt, std::nullopt},
      {"two names", "beta", {namedRequest("a", "Beta GmbH"), namedRequest("b", "Acme")}, std::nullopt, std::nullopt},
      {"fetched for no workspace", std::nullopt, {namedRequest("a", "Beta GmbH")}, std::nullopt, std::nullopt},
      {"fetched for another workspace", "acme", {namedRequest("a", "Acme")}, std::nullopt, "Acme"},
      {"eighty characters at most", "beta", {namedRequest("a", longName)}, cut, std::nullopt},
      {"cut after the last whole word", "beta", {namedRequest("a", longWords)}, wordsCut, std::nullopt},
      {"one word too long for a row", "beta", {namedRequest("a", oneWord)}, std::string(79, 'x') + "…", std::nullopt},
  };
  ASSERT_EQ(text::graphemeCount(cut), 80u) << "the cut's trailing space is trimmed";
  for (const auto& c : cases) {
    TempDir caseDir;
    Defaults store{caseDir.path() / "defaults.json", &queue};
    WorkspaceNames names(store, listed);
    listed.set({c.fetchedFor, c.requests});
    queue.drain();
    EXPECT_EQ(names.name("beta"), c.beta) << c.name;
    EXPECT_EQ(names.name("acme"), c.acme) << c.name;
    listed.set({});
    queue.drain();
  }
}

// A name learned while paired still names the workspace once this computer
// is paired with another, and after a restart (read back from the file).
TEST_F(WorkspaceNamesTest, ANameOutlivesThePairingAndARestart) {
  {
    WorkspaceNames names(defaults, listed);
    listed.set({"beta", {namedRequest("a", "Beta GmbH")}});
    queue.drain();
    listed.set({});
    listed.set({"acme", {namedRequest("b", "Acme")}});
    queue.drain();
    EXPECT_EQ(names.name("beta"), "Beta GmbH");
    EXPECT_EQ(names.name("acme"), "Acme");
    // A renamed workspace is named anew.
    listed.set({"acme", {namedRequest("c", "Acme Holding")}});
    queue.drain();
    EXPECT_EQ(names.name("acme"), "Acme Holding");
  }
  Defaults reread{dir.path() / "defaults.json", &queue};
  Observable<ListedInputRequests> none{queue, {}};
  WorkspaceNames names(reread, none);
  EXPECT_EQ(names.name("beta"), "Beta GmbH");
  EXPECT_EQ(names.name("acme"), "Acme Holding");
}

// Signed out, the names of the workspaces go from the settings file; the
// other settings stay.
TEST_F(WorkspaceNamesTest, ForgettingThemRemovesEveryNameAndNothingElse) {
  WorkspaceNames names(defaults, listed);
  listed.set({"beta", {namedRequest("a", "Beta GmbH")}});
  queue.drain();
  listed.set({"acme", {namedRequest("b", "Acme")}});
  queue.drain();
  defaults.setString("BvLastWorkspaceURL.v1", "https://brivanta.example/w/acme");

  WorkspaceNames::forgetAll(defaults);
  EXPECT_EQ(names.name("beta"), std::nullopt);
  EXPECT_EQ(names.name("acme"), std::nullopt);
  EXPECT_EQ(defaults.string("BvLastWorkspaceURL.v1"), "https://brivanta.example/w/acme");
  Defaults reread{dir.path() / "defaults.json", &queue};
  EXPECT_EQ(reread.keysWithPrefix("BvWorkspaceName."), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv::test
