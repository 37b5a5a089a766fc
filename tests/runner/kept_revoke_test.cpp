// What a revoke that did not go through leaves: kept until the server
// agrees or the user dismisses it, in the store its record names, for its
// own server only.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "api/client/server_answers.h"
#include "api/identity/key_store_error.h"
#include "core/json/codec.h"
#include "runner/device_revoker.h"
#include "runner/fakes/controller_fixture.h"
#include "runner/pending_revoke.h"

namespace bv::test {
namespace {

const std::string kOtherOrigin = "http://127.0.0.1:4000";

// A server answer held back until `gate` opens; `asked` says the request came.
struct HeldAnswer {
  FakeAnswer of(FakeAnswer answer) {
    answer.before = [this](const HTTPRequest&, std::stop_token stop) {
      asked = true;
      gate.wait(stop);
    };
    return answer;
  }
  Gate gate;
  std::atomic<bool> asked{false};
};

// Every record the settings can hold comes back as written; records from
// before origins and stores were named belong to the app's server and are
// kept in either store.
TEST(PendingRevokes, WhatIsWrittenReadsBackAndOlderRecordsLoad) {
  TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  std::vector<PendingRevoke> written;
  for (const KeptIn in : {KeptIn::keyring, KeptIn::files, KeptIn::either}) {
    for (const RevokeAnswer answer : {RevokeAnswer::none, RevokeAnswer::refused, RevokeAnswer::revoked}) {
      written.push_back({pendingRevokeSlot("dev-" + std::to_string(written.size())), "acme", kOtherOrigin, in, answer});
    }
  }
  writePendingRevokes(defaults, written);
  EXPECT_EQ(readPendingRevokes(defaults, kOrigin), written);
  Defaults reopened{temp.path() / "defaults.json"};
  EXPECT_EQ(readPendingRevokes(reopened, kOrigin), written);

  const struct {
    const char* stored;
    std::vector<PendingRevoke> read;
  } cases[] = {
      {R"([{"slot":"a","workspaceSlug":"acme","revoked":false},{"slot":"b","workspaceSlug":"beta","revoked":true}])",
       {{"a", "acme", kOrigin, KeptIn::either, RevokeAnswer::none},
        {"b", "beta", kOrigin, KeptIn::either, RevokeAnswer::revoked}}},
      // Unreadable: none are tried, and the log says so.
      {R"([{"slot":"a","workspaceSlug":"acme","keptIn":"drawer","answer":"none","revoked":false}])", {}},
  };
  for (const auto& c : cases) {
    defaults.setData(kPendingRevokesKey, c.stored);
    EXPECT_EQ(readPendingRevokes(defaults, kOrigin), c.read) << c.stored;
  }
}

// A record this version cannot read (another version's store, say) names
// secrets all the same: it is kept as it stands through every write, after
// the records that are read, and the others are tried. A value that is no
// list at all counts as one such record.
TEST(PendingRevokes, AnUnreadableRecordIsKeptThroughEveryWrite) {
  TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  const std::string drawer = R"({"slot":"x","workspaceSlug":"acme","keptIn":"drawer","answer":"none","revoked":false})";
  const PendingRevoke a{"a", "acme", kOrigin, KeptIn::keyring, RevokeAnswer::none};
  const PendingRevoke b{"b", "beta", kOrigin, KeptIn::files, RevokeAnswer::refused};
  const auto stored = [&] { return json::parse(*defaults.data(kPendingRevokesKey)); };
  const auto listOf = [](const std::vector<PendingRevoke>& records, const std::string& kept) {
    json::Array list = json::arrayOf(records, [](const PendingRevoke& r) { return encode(r); });
    list.push_back(json::parse(kept));
    return json::Value(std::move(list));
  };
  const struct {
    std::string stored;
    std::vector<PendingRevoke> read;
    // The unreadable record as it is written back.
    std::string kept;
  } cases[] = {
      {"[" + json::write(encode(a)) + "," + drawer + "," + json::write(encode(b)) + "]", {a, b}, drawer},
      {drawer, {}, drawer},
      {"not a list", {}, R"("not a list")"},
  };
  for (const auto& c : cases) {
    defaults.setData(kPendingRevokesKey, c.stored);
    EXPECT_EQ(readPendingRevokes(defaults, kOrigin), c.read) << c.stored;
    // A round that marks the first revoked, then one that drops them all.
    auto records = c.read;
    if (!records.empty()) records.front().answer = RevokeAnswer::revoked;
    records.push_back({"c", "acme", kOrigin, KeptIn::keyring, RevokeAnswer::none});
    writePendingRevokes(defaults, records);
    EXPECT_EQ(stored(), listOf(records, c.kept)) << c.stored;
    EXPECT_EQ(readPendingRevokes(defaults, kOrigin), records) << c.stored;
    writePendingRevokes(defaults, {});
    EXPECT_EQ(stored(), listOf({}, c.kept)) << c.stored;
  }
}

class KeptRevokeTest : public ControllerFixture {
 protected:
  const FakeAnswer forbidden = jsonAnswer(403, R"({"error":"forbidden","message":"devices are managed by admins"})");
  const FakeAnswer gone = jsonAnswer(401, R"({"error":"unauthorized","message":"unknown or revoked access token"})");

  // Paired, then signed out with the revoke answered `answer` (none: the
  // server away); the device is kept.
  RunnerController& signedOutWith(std::optional<FakeAnswer> answer) {
    savePairing();
    scriptIdleServer();
    RunnerController& c = make();
    c.attach();
    EXPECT_TRUE(settle([&] { return c.status().get() != RunnerStatus::stopped; }));
    if (answer) transport->script(kRevokeRoute, *answer);
    c.signOut();
    EXPECT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
    EXPECT_TRUE(kept());
    return c;
  }

  bool kept(const std::string& deviceId = "dev-1") {
    std::lock_guard lock(revokeStoresLock);
    const auto found = revokeStores.find(pendingRevokeSlot(deviceId));
    return found != revokeStores.end() && found->second->loadDeviceKey() && found->second->loadDeviceTokens();
  }

  // The stored session's access token went with no request.
  void expectNoRequestCarriesTheSession() const {
    for (const auto& request : transport->requests()) {
      const auto authorization = request.headers.find("Authorization");
      EXPECT_TRUE(authorization == request.headers.end() || authorization->second.find("access-a") == std::string::npos)
          << request.url;
    }
  }

  // The controller and what it kept go, for the next case.
  void forgetController() {
    controller.reset();
    revokeStores.clear();
    defaults.remove(kPendingRevokesKey);
  }

  std::optional<ListedBecause> listedBecause() const {
    const auto& device = controller->deviceStillListed().get();
    return device ? std::optional(device->because) : std::nullopt;
  }

  // Revokes sent to any server.
  std::size_t revokesSent() const {
    std::size_t sent = 0;
    for (const auto& request : transport->requests()) sent += request.url.ends_with("/revoke") ? 1 : 0;
    return sent;
  }

  // Waits until the revoker's next try is set.
  bool waiting() {
    return settle([&] { return queue.pending() > 0; });
  }
};

// A refused revoke keeps the device's key and session, and the notice says
// so, until the server says the device is gone (the user removed it on the
// Devices page): asked again after the longest wait, never more often.
TEST_F(KeptRevokeTest, ARefusedRevokeIsKeptUntilTheServerSaysTheDeviceIsGone) {
  RunnerController& c = signedOutWith(forbidden);
  EXPECT_EQ(listedBecause(), ListedBecause::refused);
  EXPECT_FALSE(c.signOutState().get().serverReached);
  EXPECT_EQ(readPendingRevokes(defaults, kOrigin).at(0).answer, RevokeAnswer::refused);
  ASSERT_TRUE(waiting());

  transport->script(kRevokeRoute, forbidden);
  queue.advance(15 * 60 - 1);
  EXPECT_EQ(revokesSent(), 1u);
  queue.advance(1);
  ASSERT_TRUE(settle([&] { return revokesSent() == 2 && queue.pending() > 0; }));
  EXPECT_TRUE(kept());
  EXPECT_EQ(listedBecause(), ListedBecause::refused);

  // Removed on the Devices page: its token and its refresh are refused.
  transport->script(kRevokeRoute, gone);
  transport->script("POST session/refresh", gone);
  queue.advance(15 * 60);
  ASSERT_TRUE(settle([&] { return !listedBecause().has_value(); }));
  EXPECT_FALSE(kept());
  EXPECT_FALSE(defaults.contains(kPendingRevokesKey));
  EXPECT_EQ(queue.pending(), 0u);
}

// Other requests answering (a claim each second) end a revoke's wait only
// when its own request reached nothing, and never sooner than its 30 s.
TEST_F(KeptRevokeTest, OtherRoutesAnsweringRetryOnlyARevokeThatReachedNothingAndNotBeforeItsWait) {
  const struct {
    const char* name;
    std::optional<FakeAnswer> answer;  // none: nothing answers that route
    // Sent in the first 85 s after the start's: by its own waits (30,
    // then 60 s), or after each 30 s once the server is heard back.
    std::size_t most;
  } cases[] = {
      {"its own 503", jsonAnswer(503, "{}"), 1},
      {"a gateway's 502", jsonAnswer(502, "<html>Bad gateway</html>"), 1},
      {"nothing answers", std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<FakeTransport>();
    defaults.remove(kPendingRevokesKey);
    revokeStores.clear();
    signedOutWith(c.answer);
    controller.reset();
    auto answers = std::make_shared<ServerAnswers>(queue);
    auto p = parts();
    p.transport = std::make_shared<AnswerNotingTransport>(transport, answers);
    p.serverAnswers = answers;
    controller = RunnerController::create(kOrigin, keys, std::move(p));
    const std::size_t before = revokesSent();
    for (int i = 0; c.answer && i < 5; ++i) transport->script(kRevokeRoute, *c.answer);
    controller->attach();
    ASSERT_TRUE(settle([&] { return revokesSent() == before + 1 && queue.pending() > 0; }));

    // A second passes only once a round it started has ended: a round
    // still under way would set its next try after the clock moved on.
    const auto anotherRouteAnswers = [&](int seconds) {
      for (int i = 0; i < seconds; ++i) {
        answers->noteUnreached();
        answers->noteAnswered();
        queue.advance(1);
        ASSERT_TRUE(waiting());
      }
      drainAWhile();
    };
    anotherRouteAnswers(10);
    EXPECT_EQ(revokesSent(), before + 1) << "within its first wait";
    anotherRouteAnswers(75);
    EXPECT_GE(revokesSent(), before + 2);
    EXPECT_LE(revokesSent(), before + 1 + c.most);
    controller.reset();
  }
}

// Dismissed, the notice goes with what was kept, and nothing is sent for
// the device again.
TEST_F(KeptRevokeTest, DismissingTheNoticeDeletesWhatWasKeptAndSendsNothingMore) {
  for (const std::optional<FakeAnswer>& answer : {std::optional<FakeAnswer>(forbidden), std::optional<FakeAnswer>()}) {
    SCOPED_TRACE(answer ? "refused" : "server away");
    RunnerController& c = signedOutWith(answer);
    const auto listed = c.deviceStillListed().get();
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->slot, pendingRevokeSlot("dev-1"));
    const std::size_t sent = revokesSent();

    c.dismissStillListed(listed->slot);
    ASSERT_TRUE(settle([&] { return !listedBecause().has_value(); }));
    EXPECT_FALSE(kept());
    EXPECT_FALSE(defaults.contains(kPendingRevokesKey));
    queue.advance(24 * 3600);
    queue.drain();
    EXPECT_EQ(revokesSent(), sent);
    controller.reset();
    revokeStores.clear();
  }
}

// Dismissed while a round tries it, whose expired session the round then
// refreshes: what the round writes back goes too, and nothing is left in
// the keyring that no record names.
TEST_F(KeptRevokeTest, ADeviceDismissedWhileARoundTriesItLeavesNothingKept) {
  RunnerController& c = signedOutWith(forbidden);
  HeldAnswer held;
  transport->script(kRevokeRoute, held.of(gone));
  DeviceTokens refreshed = deviceTokens("dev-1", "acme");
  refreshed.accessToken = "access-r";
  refreshed.refreshToken = "refresh-r";
  transport->script("POST session/refresh", jsonAnswer(200, json::write(encode(refreshed))));
  transport->script(kRevokeRoute, forbidden);
  queue.advance(30);
  ASSERT_TRUE(settle([&] { return held.asked.load(); }));

  c.dismissStillListed(pendingRevokeSlot("dev-1"));
  held.gate.open();
  const auto nothingKept = [&] {
    std::lock_guard lock(revokeStoresLock);
    for (const auto& [slot, store] : revokeStores) {
      if (store->loadDeviceKey() || store->loadDeviceTokens()) return false;
    }
    return true;
  };
  // The refresh is stored before the revoke is sent again.
  ASSERT_TRUE(settle([&] { return revokesSent() == 3; }));
  ASSERT_TRUE(settle([&] { return nothingKept() && !listedBecause().has_value(); }));
  queue.advance(24 * 3600);
  queue.drain();
  EXPECT_TRUE(nothingKept());
  EXPECT_FALSE(defaults.contains(kPendingRevokesKey));
  EXPECT_EQ(revokesSent(), 3u);
}

// A device kept for one server is never revoked through another: after the
// app's server changed it waits, said as such, and goes once the app talks
// to its server again.
TEST_F(KeptRevokeTest, AKeptDeviceIsRevokedOnlyByItsOwnServer) {
  signedOutWith(std::nullopt);
  controller.reset();

  controller = RunnerController::create(kOtherOrigin, keys, parts());
  controller->attach();
  ASSERT_TRUE(settle([&] { return listedBecause() == ListedBecause::otherServer; }));
  EXPECT_EQ(controller->deviceStillListed().get()->origin, kOrigin);
  queue.advance(24 * 3600);
  drainAWhile();
  EXPECT_EQ(revokesSent(), 1u);
  EXPECT_TRUE(kept());
  controller.reset();

  transport->script(kRevokeRoute, jsonAnswer(204, ""));
  make().attach();
  ASSERT_TRUE(settle([&] { return !listedBecause().has_value(); }));
  EXPECT_EQ(revokesSent(), 2u);
  EXPECT_FALSE(kept());
}

// The session of another server than the app's counts as signed out, read
// at construction or at attach alike: nothing of it goes anywhere, and its
// revoke waits for its own server.
TEST_F(KeptRevokeTest, ASessionOfAnotherServerIsSignedOutAndKeptForItsOwn) {
  for (const bool atAttach : {false, true}) {
    SCOPED_TRACE(atAttach ? "read at attach" : "read at construction");
    keys = std::make_shared<FlakyKeyStore>();
    keys->saveDeviceKey("old key");
    savePairing();
    defaults.setString(RunnerController::kSessionOriginKey, kOtherOrigin);
    scriptIdleServer();
    auto p = parts();
    p.restoreSessionOnAttach = atAttach;
    controller = RunnerController::create(kOrigin, keys, std::move(p));
    controller->attach();
    ASSERT_TRUE(settle([&] { return controller->sessionRestored().get() && listedBecause().has_value(); }));
    EXPECT_EQ(listedBecause(), ListedBecause::otherServer);
    EXPECT_EQ(controller->deviceStillListed().get()->origin, kOtherOrigin);
    EXPECT_FALSE(controller->isPaired().get());
    EXPECT_FALSE(keys->loadDeviceTokens().has_value());
    EXPECT_FALSE(keys->loadDeviceKey().has_value());
    EXPECT_TRUE(kept());
    EXPECT_FALSE(defaults.string(RunnerController::kSessionOriginKey).has_value());
    drainAWhile();
    expectNoRequestCarriesTheSession();
    forgetController();
  }
}

// A session stored before origins were recorded belongs to the server that
// first reads it: after the app's server changes, it is set aside for that
// one, and its tokens go nowhere else.
TEST_F(KeptRevokeTest, ASessionWithoutAnOriginTakesTheServerThatReadsItFirst) {
  for (const bool atAttach : {false, true}) {
    SCOPED_TRACE(atAttach ? "read at attach" : "read at construction");
    keys = std::make_shared<FlakyKeyStore>();
    keys->saveDeviceKey("old key");
    savePairing();
    defaults.remove(RunnerController::kSessionOriginKey);
    scriptIdleServer();
    auto p = parts();
    p.restoreSessionOnAttach = atAttach;
    controller = RunnerController::create(kOrigin, keys, std::move(p));
    controller->attach();
    ASSERT_TRUE(settle([&] { return controller->sessionRestored().get() && controller->isPaired().get(); }));
    EXPECT_EQ(defaults.string(RunnerController::kSessionOriginKey), kOrigin);
    controller.reset();

    transport = std::make_shared<FakeTransport>();
    scriptIdleServer();
    auto other = parts();
    other.restoreSessionOnAttach = atAttach;
    controller = RunnerController::create(kOtherOrigin, keys, std::move(other));
    controller->attach();
    ASSERT_TRUE(settle([&] { return listedBecause() == ListedBecause::otherServer; }));
    EXPECT_EQ(controller->deviceStillListed().get()->origin, kOrigin);
    EXPECT_FALSE(controller->isPaired().get());
    drainAWhile();
    expectNoRequestCarriesTheSession();
    forgetController();
  }
}

// A pairing never writes over a device it finds stored (another copy's, or
// one a failed read left unknown): that one is kept for its revoke first,
// and the new one takes its place.
TEST_F(KeptRevokeTest, APairingThatFindsADeviceStoredKeepsItForItsRevokeFirst) {
  scriptIdleServer();
  RunnerController& c = make();
  c.attach();
  ASSERT_TRUE(settle([&] { return c.sessionRestored().get(); }));
  // The pairing's start made the key it announces.
  c.deviceKeyThumbprint();
  const auto announced = keys->loadDeviceKey();
  savePairing();
  DeviceTokens second = deviceTokens("dev-2", "acme");
  second.accessToken = "access-b";
  transport->script(kPairRoute, jsonAnswer(200, json::write(encode(second))));

  HeldAnswer held;
  transport->script(kRevokeRoute, held.of(jsonAnswer(204, "")));

  c.completePairing("code", "state", "verifier", std::stop_token{});
  // Kept before the new device was stored, until the server agrees.
  EXPECT_TRUE(kept("dev-1"));
  EXPECT_EQ(keys->loadDeviceTokens(), second);
  EXPECT_EQ(keys->loadDeviceKey(), announced);
  held.gate.open();
  ASSERT_TRUE(settle([&] { return c.isPaired().get() && revokesSent() == 1 && !kept("dev-1"); }));
  for (const auto& request : transport->requests()) {
    if (request.url.ends_with("/revoke")) {
      EXPECT_EQ(request.headers.at("Authorization"), "DPoP access-a");
    }
  }
}

// A sign-out asked while the keyring kept the session unread sets a
// session of another server aside as a start does: the keyring opened by
// the sign-out's own read gives it to no one but its own server.
TEST_F(KeptRevokeTest, ASignOutReadingASessionOfAnotherServerSendsItNowhere) {
  keys = std::make_shared<FlakyKeyStore>();
  keys->saveDeviceKey("old key");
  savePairing();
  defaults.setString(RunnerController::kSessionOriginKey, kOtherOrigin);
  keys->locked = true;
  auto p = parts();
  p.restoreSessionOnAttach = true;
  controller = RunnerController::create(kOrigin, keys, std::move(p));
  controller->attach();
  ASSERT_TRUE(settle([&] { return controller->keyringState().get() == KeyringState::locked; }));

  keys->locked = false;
  controller->signOut();
  ASSERT_TRUE(settle([&] { return controller->signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_EQ(listedBecause(), ListedBecause::otherServer);
  EXPECT_EQ(controller->deviceStillListed().get()->origin, kOtherOrigin);
  EXPECT_TRUE(kept());
  drainAWhile();
  EXPECT_EQ(revokesSent(), 0u);
  expectNoRequestCarriesTheSession();
}

// A keyring that does not answer is not an empty one: the record stays, is
// tried again with the next rounds, and the device is revoked once the
// keyring answers.
TEST_F(KeptRevokeTest, AKeyringThatAnswersLateLeavesTheRecordUntilItDoes) {
  signedOutWith(std::nullopt);
  controller.reset();

  std::atomic<bool> away{true};
  auto p = parts();
  p.revokeStoreFor = [&, inner = p.revokeStoreFor](const std::string& slot, std::optional<KeptIn> in) {
    if (away) throw KeyStoreError::unexpectedStatus(0, "the Secret Service did not answer");
    return inner(slot, in);
  };
  controller = RunnerController::create(kOrigin, keys, std::move(p));
  controller->attach();
  ASSERT_TRUE(waiting());
  queue.advance(30);
  ASSERT_TRUE(waiting());
  EXPECT_EQ(revokesSent(), 1u);
  EXPECT_TRUE(kept());
  ASSERT_EQ(readPendingRevokes(defaults, kOrigin).size(), 1u);
  EXPECT_EQ(listedBecause(), ListedBecause::serverAway);

  away = false;
  transport->script(kRevokeRoute, jsonAnswer(204, ""));
  queue.advance(60);
  ASSERT_TRUE(settle([&] { return !listedBecause().has_value(); }));
  EXPECT_EQ(revokesSent(), 2u);
  EXPECT_FALSE(kept());
}

// The keyring opened by another program resumes what waited for it: the
// notice said so meanwhile.
TEST_F(KeptRevokeTest, AKeyringOpenedElsewhereResumesWaitingRevokes) {
  signedOutWith(std::nullopt);
  revokeStores.at(pendingRevokeSlot("dev-1"))->locked = true;
  controller.reset();

  RunnerController& c = make();
  c.attach();
  ASSERT_TRUE(settle([&] { return listedBecause() == ListedBecause::keyringLocked; }));
  EXPECT_EQ(queue.pending(), 0u);

  revokeStores.at(pendingRevokeSlot("dev-1"))->locked = false;
  transport->script(kRevokeRoute, jsonAnswer(204, ""));
  c.keyringOpened();
  ASSERT_TRUE(settle([&] { return !listedBecause().has_value(); }));
  EXPECT_EQ(revokesSent(), 2u);
  EXPECT_FALSE(kept());
}

// A device kept while a round runs is tried after that round, not at the
// next start.
TEST_F(KeptRevokeTest, ADeviceKeptWhileARoundRunsIsTriedAfterIt) {
  RunnerController& c = signedOutWith(std::nullopt);
  HeldAnswer held;
  transport->script(kRevokeRoute, held.of(jsonAnswer(204, "")));
  DeviceTokens second = deviceTokens("dev-2", "acme");
  second.accessToken = "access-b";
  second.refreshToken = "refresh-b";
  transport->script(kPairRoute, jsonAnswer(200, json::write(encode(second))));
  scriptIdleServer();
  // The pairing starts a round, which waits in the first device's revoke.
  c.completePairing("code", "state", "verifier", std::stop_token{});
  ASSERT_TRUE(settle([&] { return c.isPaired().get() && held.asked.load(); }));

  c.signOut();
  ASSERT_TRUE(settle([&] { return c.signOutState().get().kind == SignOutState::Kind::signedOut; }));
  EXPECT_TRUE(kept("dev-2"));
  held.gate.open();
  ASSERT_TRUE(settle([&] { return !kept("dev-1") && queue.pending() > 0; }));
  EXPECT_TRUE(kept("dev-2"));

  transport->script("POST devices/dev-2/revoke", jsonAnswer(204, ""));
  queue.advance(30);
  ASSERT_TRUE(settle([&] { return !listedBecause().has_value(); }));
  EXPECT_FALSE(kept("dev-2"));
}

}  // namespace
}  // namespace bv::test
