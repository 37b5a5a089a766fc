#include "app/model/attention/workspace_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
  Observable<std::vector<InputRequestItem>> requests{queue, {}};
  Observable<std::optional<std::string>> pairedSlug{queue, {}};
};

// The requests name the paired workspace; what can't be told for sure names nothing.
TEST_F(WorkspaceNamesTest, ThePairedWorkspaceIsNamedByItsRequests) {
  struct Case {
    const char* name;
    std::optional<std::string> paired;
    std::vector<InputRequestItem> requests;
    std::optional<std::string> named;
  } cases[] = {
      {"one request", "beta", {namedRequest("a", "Beta GmbH")}, "Beta GmbH"},
      {"requests that agree", "beta", {namedRequest("a", "Beta GmbH"), namedRequest("b", "Beta GmbH")}, "Beta GmbH"},
      {"outside text made plain", "beta", {namedRequest("a", "  Beta\u202e GmbH\n")}, "Beta GmbH"},
      {"no request", "beta", {}, std::nullopt},
      {"an empty name", "beta", {namedRequest("a", " \t")}, std::nullopt},
      {"two names", "beta", {namedRequest("a", "Beta GmbH"), namedRequest("b", "Acme")}, std::nullopt},
      {"not paired", std::nullopt, {namedRequest("a", "Beta GmbH")}, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir caseDir;
    Defaults store{caseDir.path() / "defaults.json", &queue};
    WorkspaceNames names(store, requests, pairedSlug);
    pairedSlug.set(c.paired);
    requests.set(c.requests);
    queue.drain();
    EXPECT_EQ(names.name("beta"), c.named) << c.name;
    EXPECT_EQ(names.name("acme"), std::nullopt) << c.name;
    requests.set({});
    queue.drain();
  }
}

// A name learned while paired still names the workspace once this computer
// is paired with another, and after a restart (read back from the file).
TEST_F(WorkspaceNamesTest, ANameOutlivesThePairingAndARestart) {
  {
    WorkspaceNames names(defaults, requests, pairedSlug);
    pairedSlug.set("beta");
    requests.set({namedRequest("a", "Beta GmbH")});
    queue.drain();
    requests.set({});
    pairedSlug.set("acme");
    requests.set({namedRequest("b", "Acme")});
    queue.drain();
    EXPECT_EQ(names.name("beta"), "Beta GmbH");
    EXPECT_EQ(names.name("acme"), "Acme");
    // A renamed workspace is named anew.
    requests.set({namedRequest("c", "Acme Holding")});
    queue.drain();
    EXPECT_EQ(names.name("acme"), "Acme Holding");
  }
  Defaults reread{dir.path() / "defaults.json", &queue};
  Observable<std::vector<InputRequestItem>> none{queue, {}};
  Observable<std::optional<std::string>> unpaired{queue, {}};
  WorkspaceNames names(reread, none, unpaired);
  EXPECT_EQ(names.name("beta"), "Beta GmbH");
  EXPECT_EQ(names.name("acme"), "Acme Holding");
}

}  // namespace
}  // namespace bv::test
