/*
 * Tests APIClient over the fixture's scripted fake transport and switchable key store. The areas
 * covered are request building and DPoP signing, the mapping of answer statuses to APIError cases,
 * the single refresh and resend after a 401, and how the device session is loaded, restored,
 * replaced and deleted. Each test first scripts answers per route on `transport`, then calls the
 * client, then reads back the recorded requests and the store. SetUp pairs every client with
 * session "a", so "access-a" and "refresh-a" are current until a test calls start again.
 */
#include "api/client/api_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/client/client_fixture.h"
#include "api/identity/dpop.h"
#include "core/concurrency/cancelled.h"
#include "core/crypto/base64.h"
#include "core/crypto/sha256.h"
#include "core/json/parse.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;

// Expected "ath" claim: base64url of the SHA-256 digest of the token text. For example,
// ath("access-a") is what a proof sent with access token "access-a" must carry.
std::string ath(std::string_view token) { return base64urlEncode(std::span<const uint8_t>(sha256(token))); }

// Route key in the "METHOD path" form that the fake transport matches scripted answers on and
// reports through routes().
const std::string kInputRequests = "GET input-requests";
// A well-formed empty answer for inputRequests, which decodes to an empty InputRequestList.
const std::string kNoRequests = R"({"requests":[]})";

// ---- building and signing

TEST_F(ClientFixture, DeviceRequestIsSignedWithTheAccessTokenAndCarriesItsBody) {
  transport->script("POST runs/claim", jsonAnswer(200, R"({"result":"none"})"));
  transport->script(kInputRequests, jsonAnswer(200, kNoRequests));
  // claim may throw if "result":"none" doesn't decode into ClaimResponse. Only the request it sent
  // is checked, so the error is swallowed.
  try {
    client->claim(ClaimRequest{});
  } catch (const APIError&) {
    // Only the request matters here.
  }
  // A bodiless GET to compare against the POST: it must carry no body, no Content-Type and a proof
  // of its own.
  client->inputRequests();

  const auto requests = transport->requests();
  // Exactly two requests, so the claim's outcome caused no refresh or resend.
  ASSERT_EQ(requests.size(), 2u);
  const HTTPRequest& post = requests[0];
  EXPECT_EQ(post.url, std::string(kBaseURL) + "/runs/claim");
  // Device requests send the access token under the DPoP scheme, not Bearer.
  EXPECT_EQ(post.headers.at("Authorization"), "DPoP access-a");
  EXPECT_EQ(post.headers.at("Content-Type"), "application/json");
  ASSERT_TRUE(post.body.has_value());
  // Compared as parsed JSON, so key order and spacing in the sent text don't matter.
  EXPECT_EQ(json::parse(*post.body), encode(ClaimRequest{}));

  // The proof binds method, full address and the access token ("ath") to this one request.
  const json::Value claims = proofClaims(post);
  EXPECT_EQ(claims.asObject().at("htm").asString(), "POST");
  EXPECT_EQ(claims.asObject().at("htu").asString(), post.url);
  EXPECT_EQ(claims.asObject().at("ath").asString(), ath("access-a"));

  const HTTPRequest& get = requests[1];
  EXPECT_FALSE(get.body.has_value());
  EXPECT_EQ(get.headers.count("Content-Type"), 0u);
  // Only the proof and the token are added for a GET with no body.
  EXPECT_EQ(get.headers.size(), 2u);  // DPoP and Authorization only
  // Each request gets a proof of its own.
  EXPECT_NE(proofClaims(get).asObject().at("jti"), claims.asObject().at("jti"));
}

TEST_F(ClientFixture, BuiltAddressHasNoQuestionMarkWithoutQueryItemsAndKeepsTheirOrder) {
  // With Auth::none there is no token, so no Authorization header is set and the proof carries no
  // "ath".
  const HTTPRequest plain = client->buildRequest("GET", "runs/r1/snapshot", {}, std::nullopt, APIClient::Auth::none());
  EXPECT_EQ(plain.url, std::string(kBaseURL) + "/runs/r1/snapshot");
  EXPECT_EQ(plain.headers.count("Authorization"), 0u);
  EXPECT_EQ(proofClaims(plain).asObject().count("ath"), 0u);

  // Query items keep their given order and are percent-encoded. "a b&c" becomes "a%20b%26c", so
  // neither the space nor the ampersand can split the item. A nullopt value gives a bare "flag"
  // with no "=".
  const HTTPRequest queried =
      client->buildRequest("GET", "events", {{"z", "1"}, {"after", "a b&c"}, {"flag", std::nullopt}}, std::nullopt,
                           APIClient::Auth::device(), {{"Accept", "text/plain"}, {"Authorization", "replaced"}});
  EXPECT_EQ(queried.url, std::string(kBaseURL) + "/events?z=1&after=a%20b%26c&flag");
  // The proof's address leaves the query out; extra headers are applied last.
  EXPECT_EQ(proofClaims(queried).asObject().at("htu").asString(), std::string(kBaseURL) + "/events");
  EXPECT_EQ(queried.headers.at("Accept"), "text/plain");
  EXPECT_EQ(queried.headers.at("Authorization"), "replaced");
}

// Signed out, a request that needs the session finds none before the key is
// read: nothing is sent, and no key is made that no session would use.
TEST_F(ClientFixture, DeviceRequestWithoutSessionFailsBeforeSendingAndMakesNoKey) {
  // Replaces the client with one whose store holds no tokens.
  start(std::nullopt);
  EXPECT_EQ(apiErrorOf([&] { client->inputRequests(); }), APIError::signedOut());
  EXPECT_EQ(apiErrorOf([&] { client->receipt("run-1", "run-1:metrics:s1"); }), APIError::signedOut());
  EXPECT_EQ(apiErrorOf([&] { client->refresh(); }), APIError::signedOut());
  // None of the three calls reached the transport, and keyLoads shows the key was never even read.
  EXPECT_TRUE(transport->requests().empty());
  EXPECT_FALSE(store->inner.loadDeviceKey().has_value());
  EXPECT_EQ(store->keyLoads.load(), 0);

  // A pairing still makes the key it announces, and keeps it.
  const std::string thumbprint = client->deviceThumbprint();
  ASSERT_TRUE(store->inner.loadDeviceKey().has_value());
  // The stored key is 32 bytes long.
  EXPECT_EQ(store->inner.loadDeviceKey()->size(), 32u);
  // The announced thumbprint is recomputed from the stored key here. A match shows the pairing
  // announces the key it saved.
  EXPECT_EQ(thumbprint, DeviceKey::loadOrCreate(store->inner).thumbprint());
}

TEST_F(ClientFixture, KeyIsReadFromTheStoreOnce) {
  transport->script(kInputRequests, jsonAnswer(200, kNoRequests));
  transport->script(kInputRequests, jsonAnswer(200, kNoRequests));
  client->inputRequests();
  client->inputRequests();
  // Two signed requests but one store read: after the first load, the key is held in memory.
  EXPECT_EQ(store->keyLoads.load(), 1);
}

TEST_F(ClientFixture, BaseAddressThatIsNoAddressFailsWithBadURL) {
  // "bad host" contains a space and is not a valid address. The failure surfaces as DPoPError
  // while the request is built, before any send.
  APIClient broken("http://bad host/v1", transport, store, "1");
  EXPECT_THROW(broken.inputRequests(), DPoPError);
  EXPECT_TRUE(transport->requests().empty());
}

// ---- answer mapping

struct MappingCase {
  // Shown by SCOPED_TRACE, so a failure names its case.
  const char* name;
  FakeAnswer answer;
  APIError expected;
};

// Builds an expected ErrorBody; retry defaults to none.
ErrorBody body(ErrorBody::Kind kind, std::string message, std::optional<std::int64_t> retry = std::nullopt) {
  return ErrorBody{kind, std::move(message), retry};
}

TEST_F(ClientFixture, FailureStatusesMapToTheirErrors) {
  using K = ErrorBody::Kind;
  // A 409 with an error object keeps the decoded body, kind and message, as its payload.
  const std::string fenced = R"({"error":"fenced","message":"lease lost"})";
  // retryAfterSeconds 30 lets the 429 cases show which source wins. A readable numeric Retry-After
  // header beats the body (12, not 30). When the header is a date form or has a leading space, the
  // body's 30 is used instead.
  const std::string limited = R"({"error":"rate_limited","message":"slow down","retryAfterSeconds":30})";
  // Further rules the cases pin down. The header's number is taken as written, including 1.5, the
  // hex float "0x1p3" (8) and -1. With no usable header or body, rateLimited carries none. Bodies
  // that aren't an error object give kind invalid with message "HTTP <status>". "disabled" wins
  // over both 403 and 503. 302 counts as a failure. 404 ignores its empty body.
  const MappingCase cases[] = {
      {"404", jsonAnswer(404, ""), APIError::notFound()},
      {"409", jsonAnswer(409, fenced), APIError::conflict(body(K::fenced, "lease lost"))},
      {"422", jsonAnswer(422, R"({"error":"upgrade_required","message":"old"})"),
       APIError::invalid(body(K::upgradeRequired, "old"))},
      {"429 header 12", jsonAnswer(429, limited, {{"retry-after", "12"}}), APIError::rateLimited(12)},
      {"429 header 1.5", jsonAnswer(429, "", {{"retry-after", "1.5"}}), APIError::rateLimited(1.5)},
      {"429 hex header", jsonAnswer(429, "", {{"retry-after", "0x1p3"}}), APIError::rateLimited(8)},
      {"429 negative header", jsonAnswer(429, "", {{"retry-after", "-1"}}), APIError::rateLimited(-1)},
      {"429 date header, body", jsonAnswer(429, limited, {{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
       APIError::rateLimited(30)},
      {"429 leading space, body", jsonAnswer(429, limited, {{"retry-after", " 12"}}), APIError::rateLimited(30)},
      {"429 nothing", jsonAnswer(429, "busy"), APIError::rateLimited(std::nullopt)},
      {"500 html", FakeAnswer{500, {{"content-type", "text/html"}}, "<html>oops</html>", 0, {}},
       APIError::http(500, body(K::invalid, "HTTP 500"))},
      {"502 empty", jsonAnswer(502, ""), APIError::http(502, body(K::invalid, "HTTP 502"))},
      {"403 disabled", jsonAnswer(403, R"({"error":"disabled","message":"off"})"),
       APIError::disabled(body(K::disabled, "off"))},
      {"503 disabled", jsonAnswer(503, R"({"error":"disabled","message":"maint"})"),
       APIError::disabled(body(K::disabled, "maint"))},
      {"400 invalid", jsonAnswer(400, R"({"error":"invalid","message":"bad"})"),
       APIError::http(400, body(K::invalid, "bad"))},
      {"302", jsonAnswer(302, ""), APIError::http(302, body(K::invalid, "HTTP 302"))},
      {"200 wrong shape", jsonAnswer(200, R"({"items":[]})"),
       APIError::decoding(json::DecodeError(json::DecodeError::Kind::keyNotFound, {}, "requests"))},
      {"200 not JSON", jsonAnswer(200, "ok"),
       APIError::decoding(json::DecodeError(json::DecodeError::Kind::dataCorrupted, {}, ""))},
  };
  // All cases run in order against one client, each consuming its own scripted answer.
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    transport->script(kInputRequests, c.answer);
    const APIError error = apiErrorOf([&] { client->inputRequests(); });
    // Printing what() shows the actual error text when the comparison fails.
    EXPECT_EQ(error, c.expected) << error.what();
  }
  // No failure status other than 401 leads to a refresh or a second send.
  EXPECT_EQ(transport->count("POST session/refresh"), 0u);
  // One request per case, so no failure mapping triggered a retry.
  EXPECT_EQ(transport->requests().size(), std::size(cases));
}

TEST_F(ClientFixture, DecodingFailureCarriesTheDecoderError) {
  // A number where runId's string is expected gives typeMismatch, and the decoder's error stays on
  // the APIError.
  transport->script(kInputRequests, jsonAnswer(200, R"({"requests":[{"runId":1}]})"));
  const APIError error = apiErrorOf([&] { client->inputRequests(); });
  ASSERT_EQ(error.kind(), APIError::Case::decoding);
  ASSERT_TRUE(error.decodingError().has_value());
  EXPECT_EQ(error.decodingError()->kind(), json::DecodeError::Kind::typeMismatch);
}

TEST_F(ClientFixture, TransportFailuresAreWrappedButCancellationIsNot) {
  FakeAnswer refused;
  // `before` runs as the request reaches the transport and throws instead of answering.
  refused.before = [](const HTTPRequest&, std::stop_token) {
    throw TransportError(TransportError::Code::timedOut, "idle");
  };
  transport->script(kInputRequests, refused);
  const APIError error = apiErrorOf([&] { client->inputRequests(); });
  ASSERT_EQ(error.kind(), APIError::Case::transport);
  EXPECT_EQ(error.transportError()->code(), TransportError::Code::timedOut);

  FakeAnswer other;
  // Any other std::exception is also wrapped as a transport error, with its what() kept as the
  // detail.
  other.before = [](const HTTPRequest&, std::stop_token) { throw std::runtime_error("socket trouble"); };
  transport->script(kInputRequests, other);
  const APIError wrapped = apiErrorOf([&] { client->inputRequests(); });
  ASSERT_EQ(wrapped.kind(), APIError::Case::transport);
  EXPECT_EQ(wrapped.transportError()->detail(), "socket trouble");

  std::stop_source stop;
  stop.request_stop();
  // A token that is already stopped ends the call with Cancelled, not an APIError, so it is not
  // reported as a transport failure.
  EXPECT_THROW(client->inputRequests(stop.get_token()), Cancelled);
}

// ---- 401: refresh once, send once more

TEST_F(ClientFixture, RejectedAccessTokenIsRefreshedAndTheRequestSentAgain) {
  // Answers for one route are consumed in order: the first GET gets 401, the refresh rotates to
  // "b", and the resend gets 200.
  transport->script(kInputRequests, jsonAnswer(401, ""));
  scriptRefresh("b");
  transport->script(kInputRequests, jsonAnswer(200, kNoRequests));

  EXPECT_EQ(client->inputRequests(), InputRequestList{});
  EXPECT_THAT(transport->routes(), ElementsAre(kInputRequests, "POST session/refresh", kInputRequests));

  // The refresh spends the refresh token: in the body and as the proof's
  // "ath", with no "Authorization".
  const HTTPRequest refresh = transport->requests()[1];
  EXPECT_EQ(refresh.headers.count("Authorization"), 0u);
  EXPECT_EQ(proofClaims(refresh).asObject().at("ath").asString(), ath("refresh-a"));
  EXPECT_EQ(json::parse(*refresh.body), json::parse(R"({"refreshToken":"refresh-a"})"));

  // The resend uses the rotated access token.
  EXPECT_EQ(header(2, "Authorization"), "DPoP access-b");
  // The rotated session is current in memory and also saved.
  EXPECT_EQ(client->currentTokens(), session("b"));
  EXPECT_EQ(store->inner.loadDeviceTokens(), session("b"));
}

// A second 401 after a successful refresh is final. There is no second refresh, and the session is
// kept because the refresh itself worked.
TEST_F(ClientFixture, UnauthorizedRetryEndsThereAndIsNeverSentAThirdTime) {
  transport->script(kInputRequests, jsonAnswer(401, ""));
  scriptRefresh("b");
  transport->script(kInputRequests, jsonAnswer(401, ""));
  EXPECT_EQ(apiErrorOf([&] { client->inputRequests(); }), APIError::unauthorized());
  EXPECT_EQ(transport->count(kInputRequests), 2u);
  EXPECT_EQ(transport->count("POST session/refresh"), 1u);
  EXPECT_TRUE(client->isPaired());
}

TEST_F(ClientFixture, RequestOvertakenByARotationRetriesWithoutRefreshingAgain) {
  // While the request waits for its answer, another caller rotates the session.
  FakeAnswer rejected = jsonAnswer(401, "");
  // The hook rotates a→b while the first GET is in flight, consuming the only scripted refresh.
  // When its 401 arrives, the client resends with "access-b" instead of refreshing again.
  rejected.before = [this](const HTTPRequest&, std::stop_token) { client->refresh(); };
  transport->script(kInputRequests, rejected);
  scriptRefresh("b");
  transport->script(kInputRequests, jsonAnswer(200, kNoRequests));

  client->inputRequests();
  EXPECT_EQ(transport->count("POST session/refresh"), 1u);
  EXPECT_EQ(header(0, "Authorization"), "DPoP access-a");
  EXPECT_EQ(header(2, "Authorization"), "DPoP access-b");
}

TEST_F(ClientFixture, SessionGoneWhileTheRequestWaitedIsSignedOut) {
  FakeAnswer rejected = jsonAnswer(401, "");
  // Signing out during the wait leaves no session to refresh, so the 401 becomes signedOut and
  // nothing more is sent.
  rejected.before = [this](const HTTPRequest&, std::stop_token) { client->signOut(); };
  transport->script(kInputRequests, rejected);
  EXPECT_EQ(apiErrorOf([&] { client->inputRequests(); }), APIError::signedOut());
  EXPECT_EQ(transport->requests().size(), 1u);
}

TEST_F(ClientFixture, UnauthorizedWithoutDeviceAuthenticationIsNotRefreshed) {
  // pairExchange is not device-authenticated, so its 401 is final and no refresh is tried.
  transport->script("POST pair/exchange", jsonAnswer(401, ""));
  EXPECT_EQ(apiErrorOf([&] { client->pairExchange("code", "state", "verifier", "Mac"); }), APIError::unauthorized());
  EXPECT_THAT(transport->routes(), ElementsAre("POST pair/exchange"));
}

TEST_F(ClientFixture, RefreshRejectedByTheServerEndsTheDeviceSession) {
  transport->script(kInputRequests, jsonAnswer(401, ""));
  // A 401 from the refresh itself ends the session in memory and in the store. The original
  // request is not resent.
  transport->script("POST session/refresh", jsonAnswer(401, R"({"error":"unauthorized","message":"revoked"})"));
  EXPECT_EQ(apiErrorOf([&] { client->inputRequests(); }), APIError::unauthorized());
  EXPECT_FALSE(client->isPaired());
  EXPECT_EQ(store->inner.loadDeviceTokens(), std::nullopt);
  // The key stays: only the session ended.
  EXPECT_TRUE(store->inner.loadDeviceKey().has_value());
  EXPECT_EQ(transport->count(kInputRequests), 1u);
}

TEST_F(ClientFixture, OtherRefreshFailuresKeepTheSession) {
  // A 500 and an undecodable 200 are run in turn; expected holds each one's APIError case at the
  // same index.
  const FakeAnswer failures[] = {jsonAnswer(500, ""), jsonAnswer(200, R"({"deviceId":"x"})")};
  const APIError::Case expected[] = {APIError::Case::http, APIError::Case::decoding};
  for (std::size_t i = 0; i < std::size(failures); ++i) {
    transport->script("POST session/refresh", failures[i]);
    EXPECT_EQ(apiErrorOf([&] { client->refresh(); }).kind(), expected[i]);
    // Both failures leave session "a" untouched in memory and in the store.
    EXPECT_EQ(client->currentTokens(), session("a"));
    EXPECT_EQ(store->inner.loadDeviceTokens(), session("a"));
  }
}

TEST_F(ClientFixture, RotatedTokensThatCannotBeSavedStayCurrent) {
  // The rotation succeeds but saving throws KeyStoreError. The client still keeps "b", since the
  // refresh spent "refresh-a", while the store keeps "a".
  store->failSaveTokens = true;
  scriptRefresh("b");
  EXPECT_THROW(client->refresh(), KeyStoreError);
  EXPECT_EQ(client->currentTokens(), session("b"));
  EXPECT_EQ(store->inner.loadDeviceTokens(), session("a"));
}

// ---- session lifecycle

TEST_F(ClientFixture, ConstructionReadsTheSavedSession) {
  // The fixture's client read session "a" when constructed.
  EXPECT_TRUE(client->isPaired());
  EXPECT_EQ(client->deviceId(), "dev-1");
  EXPECT_EQ(client->workspaceId(), "ws-1");
  EXPECT_EQ(client->initialWorkspaceSlug(), "acme");
  EXPECT_EQ(client->appVersion(), "9.9.9-test");

  // corruptData on load is swallowed at construction, and the client starts unpaired.
  store->failLoadTokens = true;
  APIClient unreadable(std::string(kBaseURL), transport, store, "1");
  EXPECT_FALSE(unreadable.isPaired());
  EXPECT_EQ(unreadable.initialWorkspaceSlug(), std::nullopt);
  EXPECT_EQ(unreadable.deviceId(), std::nullopt);
}

// A client left to read its session on restore touches no store until
// then; a session a pairing stored first is the one it keeps.
TEST_F(ClientFixture, ASessionLeftForRestoreIsReadThenAndAPairingMadeFirstStays) {
  const int loads = store->tokenLoads;
  // SessionLoad::onRestore defers the token read. tokenLoads stays unchanged until restoreSession,
  // which returns the restored slug.
  APIClient later(std::string(kBaseURL), transport, store, "1", std::make_shared<SystemClock>(),
                  APIClient::SessionLoad::onRestore);
  EXPECT_EQ(store->tokenLoads, loads);
  EXPECT_FALSE(later.isPaired());
  EXPECT_EQ(later.initialWorkspaceSlug(), std::nullopt);
  EXPECT_EQ(later.restoreSession(), "acme");
  EXPECT_EQ(later.currentTokens(), session("a"));
  EXPECT_EQ(later.initialWorkspaceSlug(), "acme");

  APIClient paired(std::string(kBaseURL), transport, store, "1", std::make_shared<SystemClock>(),
                   APIClient::SessionLoad::onRestore);
  DeviceTokens fresh = session("p", "dev-2");
  fresh.workspaceSlug = "other";
  transport->script("POST pair/exchange", jsonAnswer(200, tokensJSON(fresh)));
  // Pairs before restoring; the "a" saved afterwards is then ignored. restoreSession keeps the
  // pairing's session and returns its slug "other".
  paired.pairExchange("code-1", "state-1", "verifier-1", "Desk");
  store->inner.saveDeviceTokens(session("a"));
  EXPECT_EQ(paired.restoreSession(), "other");
  EXPECT_EQ(paired.currentTokens(), fresh);
}

// A locked keyring may hold the session: restoring says so, to be asked
// again, instead of starting signed out. Other failures read as none.
TEST_F(ClientFixture, RestoringPassesOnALockedKeyringAndReadsOtherFailuresAsNoSession) {
  store->keyringLocked = true;
  // A locked keyring at construction just leaves the client unpaired.
  APIClient constructed(std::string(kBaseURL), transport, store, "1");
  EXPECT_FALSE(constructed.isPaired());

  APIClient later(std::string(kBaseURL), transport, store, "1", std::make_shared<SystemClock>(),
                  APIClient::SessionLoad::onRestore);
  try {
    // restoreSession rethrows the locked-keyring error instead of reporting no session.
    later.restoreSession();
    ADD_FAILURE() << "a locked keyring read as no session";
  } catch (const KeyStoreError& error) {
    EXPECT_EQ(error.kind(), KeyStoreError::Case::keyringLocked);
  }
  EXPECT_FALSE(later.isPaired());

  store->keyringLocked = false;
  store->failLoadTokens = true;
  // Corrupt data reads as no session, and a later restore can still succeed.
  EXPECT_EQ(later.restoreSession(), std::nullopt);
  store->failLoadTokens = false;
  EXPECT_EQ(later.restoreSession(), "acme");
  EXPECT_EQ(later.currentTokens(), session("a"));
}

TEST_F(ClientFixture, PairingReplacesTheSessionWithoutSendingTheOldOne) {
  DeviceTokens fresh = session("p", "dev-2");
  fresh.workspaceSlug = "other";
  transport->script("POST pair/exchange", jsonAnswer(200, tokensJSON(fresh)));

  // Pairing returns the new tokens and replaces session "a".
  EXPECT_EQ(client->pairExchange("code-1", "state-1", "verifier-1", "Desk"), fresh);

  const HTTPRequest request = transport->requests().at(0);
  // No Authorization and no "ath": the old session's token isn't sent with the pairing.
  EXPECT_EQ(request.headers.count("Authorization"), 0u);
  EXPECT_EQ(proofClaims(request).asObject().count("ath"), 0u);
  // appVersion comes from the client's constructor, next to protocol version 1.
  EXPECT_EQ(json::parse(*request.body), json::parse(R"({"code":"code-1","codeVerifier":"verifier-1",
      "state":"state-1","deviceName":"Desk","appVersion":"9.9.9-test","protocolVersion":1})"));
  EXPECT_EQ(client->currentTokens(), fresh);
  EXPECT_EQ(store->inner.loadDeviceTokens(), fresh);
  // initialWorkspaceSlug still reports the slug read at construction, not the paired "other".
  EXPECT_EQ(client->initialWorkspaceSlug(), "acme");
}

TEST_F(ClientFixture, PairingFailuresStoreNothingOrKeepTheNewSessionInMemory) {
  // An undecodable pairing answer leaves session "a" current.
  transport->script("POST pair/exchange", jsonAnswer(200, R"({"deviceId":"d"})"));
  EXPECT_EQ(apiErrorOf([&] { client->pairExchange("c", "s", "v", "n"); }).kind(), APIError::Case::decoding);
  EXPECT_EQ(client->currentTokens(), session("a"));

  store->failSaveTokens = true;
  transport->script("POST pair/exchange", jsonAnswer(200, tokensJSON(session("p"))));
  // A failed save throws, but the new session "p" stays current in memory.
  EXPECT_THROW(client->pairExchange("c", "s", "v", "n"), KeyStoreError);
  EXPECT_EQ(client->currentTokens(), session("p"));
}

TEST_F(ClientFixture, SignOutForgetsAndDeletesBothSecrets) {
  // Makes the key exist first, so its deletion can be observed.
  client->prepareDeviceKey();
  const std::string thumbprint = client->deviceThumbprint();
  client->signOut();
  EXPECT_FALSE(client->isPaired());
  EXPECT_EQ(store->inner.loadDeviceTokens(), std::nullopt);
  EXPECT_EQ(store->inner.loadDeviceKey(), std::nullopt);
  // The next key is a new one.
  EXPECT_NE(client->deviceThumbprint(), thumbprint);
}

TEST_F(ClientFixture, SignOutDeletesTheTokensEvenWhenTheKeyCannotBeDeleted) {
  client->prepareDeviceKey();
  // When key deletion throws, the tokens are already gone and the client is unpaired.
  store->failDeleteKey = true;
  EXPECT_THROW(client->signOut(), KeyStoreError);
  EXPECT_FALSE(client->isPaired());
  EXPECT_EQ(store->inner.loadDeviceTokens(), std::nullopt);

  store->failDeleteKey = false;
  // When token deletion throws, the key is still deleted, so each failure still lets the other
  // secret be removed.
  store->failDeleteTokens = true;
  start(session("a"));
  EXPECT_THROW(client->signOut(), KeyStoreError);
  EXPECT_EQ(store->inner.loadDeviceKey(), std::nullopt);
}

}  // namespace
}  // namespace bv::test
