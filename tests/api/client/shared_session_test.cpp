// Two running copies of the app over one stored session: they refresh it one
// at a time, and neither spends a refresh token the other has rotated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/client/client_fixture.h"
#include "api/identity/session_refresh_lock.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

const std::string kAsked = "GET input-requests";
const std::string kRefresh = "POST session/refresh";
const std::string kNoneAsked = R"({"requests":[]})";

class SharedSessionTest : public ClientFixture {
 protected:
  TempDir folder;
  std::shared_ptr<SessionRefreshLock> lock =
      std::make_shared<FileSessionRefreshLock>(folder.path() / "device-tokens.json", 0.2);

  // A copy of the app over the fixture's store and transport.
  std::unique_ptr<APIClient> copy() {
    return std::make_unique<APIClient>(std::string(kBaseURL), transport, store, "9.9.9-test", nullptr,
                                       APIClient::SessionLoad::atConstruction, lock);
  }
};

TEST_F(SharedSessionTest, ARotationAnotherCopyMadeIsTakenUpWithoutSpendingTheTokenAgain) {
  auto first = copy();
  auto second = copy();
  transport->script(kAsked, jsonAnswer(401, ""));
  scriptRefresh("b");
  transport->script(kAsked, jsonAnswer(200, kNoneAsked));
  first->inputRequests();

  // The second copy still sends the old access token; its refresh finds the
  // stored session rotated and sends the request again with it.
  transport->script(kAsked, jsonAnswer(401, ""));
  transport->script(kAsked, jsonAnswer(200, kNoneAsked));
  second->inputRequests();
  EXPECT_EQ(transport->count(kRefresh), 1u);
  EXPECT_EQ(header(3, "Authorization"), "DPoP access-a");
  EXPECT_EQ(header(4, "Authorization"), "DPoP access-b");
  EXPECT_EQ(second->currentTokens(), session("b"));
  EXPECT_EQ(store->inner.loadDeviceTokens(), session("b"));
}

// What the store holds when a copy's turn comes decides whether the token is
// spent; a store that can't be read spends nothing.
TEST_F(SharedSessionTest, WhatTheStoreHoldsAtTheTurnDecides) {
  const struct {
    const char* name;
    std::optional<DeviceTokens> stored;  // what another copy left
    bool unreadable;
    std::optional<FakeAnswer> refresh;
    std::size_t refreshesSent;
    bool pairedAfter;
    std::optional<DeviceTokens> storedAfter;
  } cases[] = {
      {"still this session: rotated here", session("a"), false, jsonAnswer(200, tokensJSON(session("b"))), 1, true,
       session("b")},
      {"refused while stored: the session ends", session("a"), false,
       jsonAnswer(401, R"({"error":"unauthorized","message":"revoked"})"), 1, false, std::nullopt},
      // Another copy paired anew: its session stays, this one is over.
      {"another device", session("c", "dev-2"), false, std::nullopt, 0, false, session("c", "dev-2")},
      {"signed out by another copy: the server decides", std::nullopt, false,
       jsonAnswer(401, R"({"error":"unauthorized","message":"revoked"})"), 1, false, std::nullopt},
      {"unreadable: nothing is spent", session("a"), true, std::nullopt, 0, true, session("a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<FakeTransport>();
    store->failLoadTokens = false;
    store->inner.saveDeviceTokens(session("a"));
    auto client = copy();
    if (c.stored) {
      store->inner.saveDeviceTokens(*c.stored);
    } else {
      store->inner.deleteDeviceTokens();
    }
    store->failLoadTokens = c.unreadable;
    if (c.refresh) transport->script(kRefresh, *c.refresh);
    try {
      client->refresh();
    } catch (const std::exception&) {
      // What it leaves is checked below.
    }
    store->failLoadTokens = false;
    EXPECT_EQ(transport->count(kRefresh), c.refreshesSent);
    EXPECT_EQ(client->isPaired(), c.pairedAfter);
    EXPECT_EQ(store->inner.loadDeviceTokens(), c.storedAfter);
  }
}

TEST_F(SharedSessionTest, ACopyHoldingItsTurnTooLongFailsTheRefreshWithoutSpendingTheToken) {
  auto client = copy();
  const auto held = FileSessionRefreshLock(folder.path() / "device-tokens.json").take({});
  scriptRefresh("b");
  EXPECT_EQ(apiErrorOf([&] { client->refresh(); }).kind(), APIError::Case::transport);
  EXPECT_EQ(transport->count(kRefresh), 0u);
  EXPECT_EQ(client->currentTokens(), session("a"));
}

}  // namespace
}  // namespace bv::test
