/*
 * Checks pairingRow and offeredPairingRow across the stages of pairing with the browser. Each case
 * builds a fresh model, clears the background jobs, marks the runner unpaired and removes the
 * stored prompt value for the acme workspace, then arranges its stage. The row shows only while
 * signed in and unpaired, and it is waiting while the browser approves or the exchange runs. The
 * offered row matches the row except while a pairing runs, when it is empty.
 */
#include "app/model/app/pairing_row.h"

#include <gtest/gtest.h>

#include <functional>

#include "app_model_fixture.h"

namespace bv::test {
namespace {

TEST_F(AppModelTest, ThePairingRowShowsWhileSignedInAndUnpairedAndWaitsForTheBrowserAndTheExchange) {
  struct Case {
    const char* name;
    std::function<void(AppModelTest&)> arrange;
    bool paired;
    PairingRow row;
    // As the bar and the tray offer it: nothing while a pairing runs.
    PairingRow offered;
  };
  // The default-constructed row, the same value as in the signed-out and paired cases, is what the
  // bar and tray offer while a pairing runs.
  const PairingRow running{};
  const Case cases[] = {
      {"signed out", [](AppModelTest& t) { t.reachWelcome(); }, false, {}, {}},
      {"paired", [](AppModelTest& t) { t.signInTo("acme"); }, true, {}, {}},
      {"signed in on the setup page",
       [](AppModelTest& t) { t.load("/setup"); },
       false,
       {true, false, std::nullopt},
       {true, false, std::nullopt}},
      {"preparing", [](AppModelTest& t) { t.signInTo("acme"); }, false, {true, true, std::nullopt}, running},
      {"approving in the browser",
       [](AppModelTest& t) {
         t.signInTo("acme");
         t.settle();
       },
       false,
       {true, false, std::nullopt},
       running},
      {"exchanging",
       [](AppModelTest& t) {
         t.signInTo("acme");
         t.settle();
         t.model->handleCallbackURL(t.finishCallback("desktop-pair"));
       },
       false,
       {true, false, std::nullopt},
       running},
      {"failed",
       [](AppModelTest& t) {
         t.signInTo("acme");
         t.settle();
         t.model->cancelPairingApproval();
       },
       false,
       {true, true, "Browser approval was cancelled."},
       {true, true, "Browser approval was cancelled."}},
  };
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    background.jobs.clear();
    runner->paired = false;
    // Removes the value stored for this origin's acme workspace, so a prompt state left by one
    // case does not reach the next.
    defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
    c.arrange(*this);
    // c.paired goes straight to both functions; only the "paired" case passes true.
    EXPECT_EQ(pairingRow(*model, c.paired), c.row) << c.name;
    EXPECT_EQ(offeredPairingRow(*model, c.paired), c.offered) << c.name;
  }
}

}  // namespace
}  // namespace bv::test
