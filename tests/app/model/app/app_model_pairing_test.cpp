/*
 * Tests how the app model pairs this computer with a workspace through the phases preparing,
 * prompting, exchanging, paired, failed and idle. Each test signs in with fixture helpers, then
 * steps the model's two paths of work by hand. `background.runAll` runs the key-store, page and
 * exchange jobs, `queue.drain` applies their outcomes on the main queue, and `settle` lets the
 * pending work finish. The prompt key, "BvMacPairingPrompt.v1." plus the origin and the slug,
 * marks a workspace as already offered pairing. Loops that rebuild the model remove that key so
 * that the next sign-in is a first visit again.
 */
#include <gtest/gtest.h>

#include "api/client/api_error.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "api/client/http_transport.h"
#include "api/client/transport_error.h"
#include "api/identity/key_store_error.h"
#include "api/identity/pkce.h"
#include "app/model/app/pairing_row.h"
#include "app_model_fixture.h"

namespace bv::test {
namespace {

using Phase = AppModel::Phase;

// Helpers that build on each other: `reachExchanging` needs the prompting state that
// `reachPrompting` reaches, and `endExchange` finishes whatever exchange is then under way.
class PairingTest : public AppModelTest {
 public:
  // Signed in on an unpaired computer’s first visit of the workspace, browser open.
  void reachPrompting(const std::string& slug = "acme") {
    signInTo(slug);
    settle();
    // An ASSERT inside a void helper returns only from the helper, so a caller keeps running after
    // a failed check here.
    ASSERT_EQ(model->pairingPhase.get(), PairingPhase::prompting());
  }
  void reachExchanging() {
    reachPrompting();
    // A finish callback for "desktop-pair" with code "pair-code" only moves the phase to
    // exchanging; the exchange itself waits as a background job.
    model->handleCallbackURL(finishCallback("desktop-pair", "pair-code"));
    ASSERT_EQ(model->pairingPhase.get(), PairingPhase::exchanging());
  }
  // Runs the exchange job, then drains the main queue, because the job's outcome is applied only
  // from the main queue.
  void endExchange() {
    background.runAll();
    queue.drain();
  }
};

TEST_F(PairingTest, AFirstVisitOnAnUnpairedMacPairsThroughTheBrowser) {
  signInTo("acme");
  EXPECT_TRUE(model->showMacSetup.get());
  EXPECT_TRUE(promptKey("acme"));
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::preparing());
  EXPECT_TRUE(browser.made.empty());  // other work of the main thread goes first

  // Settling runs the key preparation and opens the browser; before that the phase stays
  // preparing.
  settle();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::prompting());
  ASSERT_EQ(browser.made.size(), 1u);
  EXPECT_TRUE(browser.made[0].url.starts_with("https://brivanta.example/desktop/pair?state="));
  EXPECT_EQ(sessionQueryItem("jkt"), "jkt-thumbprint");
  EXPECT_EQ(sessionQueryItem("workspace"), "acme");
  EXPECT_EQ(sessionQueryItem("code_challenge_method"), "");
  // `awaitingBrowser` belongs to sign-in; pairing leaves it false even with its browser open.
  EXPECT_FALSE(model->awaitingBrowser.get());

  // The state is read before the callback so that the exchange's state can be compared with it
  // afterwards.
  const std::string state = sessionQueryItem("state");
  model->handleCallbackURL(finishCallback("desktop-pair", "pair-code"));
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::exchanging());
  endExchange();

  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::paired());
  ASSERT_EQ(runner->pairingCalls.size(), 1u);
  EXPECT_EQ(runner->pairingCalls[0].code, "pair-code");
  EXPECT_EQ(runner->pairingCalls[0].state, state);
  // The verifier sent in the exchange must hash to the challenge carried in the opened URL, so
  // both belong to the same PKCE pair.
  EXPECT_EQ(PKCE::challenge(runner->pairingCalls[0].verifier), sessionQueryItem("code_challenge"));
}

// Maps each exchange failure to its message: transport errors, plain or wrapped in
// `APIError::transport`, say the host couldn't be reached. An unknown exception and a fenced
// conflict get the generic relink sentence, which ignores the server's text. Invalid and disabled
// show the server's own message.
TEST_F(PairingTest, ExchangeFailuresReadAsTheirSentences) {
  const auto refusal = [](ErrorBody::Kind kind) {
    return ErrorBody{kind, "This workspace does not accept new Macs.", std::nullopt};
  };
  struct Case {
    std::exception_ptr failure;
    std::string message;
  };
  const Case cases[] = {
      {std::make_exception_ptr(TransportError(TransportError::Code::cannotConnectToHost, "refused")),
       "Couldn't reach Brivanta. Check your connection and try again."},
      {std::make_exception_ptr(
           APIError::transport(TransportError(TransportError::Code::cannotConnectToHost, "refused"))),
       "Couldn't reach Brivanta. Check your connection and try again."},
      {std::make_exception_ptr(std::runtime_error("decoding")),
       "Couldn't link this computer. Open the browser to approve pairing again."},
      {std::make_exception_ptr(APIError::conflict(refusal(ErrorBody::Kind::fenced))),
       "Couldn't link this computer. Open the browser to approve pairing again."},
      {std::make_exception_ptr(APIError::invalid(refusal(ErrorBody::Kind::invalid))),
       "This workspace does not accept new Macs."},
      {std::make_exception_ptr(APIError::disabled(refusal(ErrorBody::Kind::disabled))),
       "This workspace does not accept new Macs."},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh model and a first visit, so that one case's failure can't
    // carry into the next.
    model = makeModel(kOrigin);
    defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
    runner->pairingFailure = c.failure;
    reachExchanging();
    endExchange();
    // In this file the second argument of `failed` is true wherever the key was already prepared
    // and false where preparing it failed.
    EXPECT_EQ(model->pairingPhase.get(), PairingPhase::failed(c.message, true));
    EXPECT_FALSE(runner->paired);
  }
}

// Preparing failures leave the browser closed, and their message depends on the KeyStoreError
// kind. A plain runtime error and an unexpected status share the generic sentence; a locked
// keyring and a missing keyring each have their own.
TEST_F(PairingTest, PreparingFailuresTellWhetherTheKeyExistsAndWhatTryingAgainAsks) {
  struct Case {
    std::exception_ptr failure;
    std::string message;
  };
  const Case cases[] = {
      {std::make_exception_ptr(std::runtime_error("no secret service")),
       "Couldn't prepare this computer’s key. Check that your keyring is available and try again."},
      {std::make_exception_ptr(KeyStoreError::unexpectedStatus(5, "no such interface")),
       "Couldn't prepare this computer’s key. Check that your keyring is available and try again."},
      {std::make_exception_ptr(KeyStoreError::keyringLocked("dismissed")),
       "The keyring that keeps this computer’s key is locked. Try again and unlock it when asked."},
      {std::make_exception_ptr(KeyStoreError::noKeyring("dismissed")),
       "A keyring is needed to keep this computer’s key, and none was created. Try again to be asked to create one."},
  };
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
    runner->thumbprintFailure = c.failure;
    signInTo("acme");
    settle();
    EXPECT_EQ(model->pairingPhase.get(), PairingPhase::failed(c.message, false));
    EXPECT_TRUE(browser.made.empty());
  }

  // Trying again asks the key store again.
  const int calls = runner->thumbprintCalls;
  runner->thumbprintFailure = nullptr;
  browser.startSucceeds = false;
  model->pairCurrentWorkspace();
  settle();
  EXPECT_EQ(runner->thumbprintCalls, calls + 1);
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::failed("Couldn't open the pairing browser session.", true));
  // The pending callback intent is cleared when the browser can't open, so no later callback is
  // matched against it.
  EXPECT_FALSE(model->validator().pending);
}

// A locked keyring may hold this computer's pairing: a new one would leave the
// old device live beside it. Nothing is offered or started until it opens.
TEST_F(PairingTest, ALockedKeyringHoldsBackTheGuideAndPairingUntilItOpens) {
  // `pairedInside` is whether the runner turns out paired once the keyring opens; `guideShown` and
  // `pairing` are what the model should show then.
  struct Case {
    const char* name;
    bool pairedInside;
    bool guideShown;
    PairingPhase pairing;
  };
  const Case cases[] = {
      {"the keyring held this computer's pairing", true, false, PairingPhase::idle()},
      {"the keyring held none", false, true, PairingPhase::preparing()},
  };
  for (const auto& c : cases) {
    // The keyring is locked before the model is built, the prompt and guide keys are removed, and
    // the drain lets the model take in the locked state before sign-in.
    keyring.set(KeyringState::locked);
    model = makeModel(kOrigin);
    runner->paired = false;
    defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
    defaults.remove(std::string("BvMacSetupGuide.v1.") + kOrigin + "/acme");
    queue.drain();
    signInTo("acme");
    settle();
    // While the keyring is locked, no guide or prompt key appears, and even an explicit pairing
    // request stays idle without touching the key store.
    EXPECT_FALSE(model->showMacSetup.get()) << c.name;
    EXPECT_FALSE(promptKey("acme")) << c.name;
    EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle()) << c.name;
    model->pairCurrentWorkspace();
    settle();
    EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle()) << c.name;
    EXPECT_EQ(runner->thumbprintCalls, 0) << c.name;

    // Unlocking asks the runner once; the unlocking state still holds everything back.
    model->unlockKeyring();
    EXPECT_EQ(runner->unlocks, 1) << c.name;
    runner->unlocks = 0;
    keyring.set(KeyringState::unlocking);
    queue.drain();
    EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle()) << c.name;

    // Once the keyring is available, a pairing found inside keeps the model idle with no guide.
    // Without one, the guide shows and preparing begins, but no browser opens until the work is
    // settled.
    runner->paired = c.pairedInside;
    keyring.set(KeyringState::available);
    queue.drain();
    EXPECT_EQ(model->showMacSetup.get(), c.guideShown) << c.name;
    EXPECT_EQ(model->pairingPhase.get(), c.pairing) << c.name;
    EXPECT_TRUE(browser.made.empty()) << c.name;
  }
}

// `startPairing("other")` must do nothing in each arranged state: the phase stays the same, no
// prompt key for "other" is written, and no browser URL names that workspace even after settling.
TEST_F(PairingTest, PairingIsNotAskedForOutsideItsConditions) {
  struct Case {
    const char* name;
    std::function<void(PairingTest&)> arrange;
  };
  const Case cases[] = {
      {"not signed in", [](PairingTest&) {}},
      {"runner paired",
       [](PairingTest& t) {
         t.runner->paired = true;
         t.signInTo("acme");
       }},
      {"sign-in flow under way",
       [](PairingTest& t) {
         // The runner is paired while signing in so that no pairing for acme starts. It is
         // unpaired afterwards so that only the unfinished sign-in flow stands in the way.
         t.reachWelcome();
         t.model->beginBrowserSignIn();
         t.runner->paired = true;
         t.signInTo("acme");
         t.runner->paired = false;
       }},
      {"preparing", [](PairingTest& t) { t.signInTo("acme"); }},
      {"exchanging", [](PairingTest& t) { t.reachExchanging(); }},
      {"keyring locked",
       [](PairingTest& t) {
         // The drain lets the model see the locked keyring before sign-in.
         t.keyring.set(KeyringState::locked);
         t.queue.drain();
         t.signInTo("acme");
       }},
  };
  for (const auto& c : cases) {
    keyring.set(KeyringState::available);
    model = makeModel(kOrigin);
    runner->paired = false;
    defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
    c.arrange(*this);
    // Whatever phase the arrangement reached must survive the call unchanged.
    const auto before = model->pairingPhase.get();
    model->startPairing("other");
    EXPECT_EQ(model->pairingPhase.get(), before) << c.name;
    EXPECT_FALSE(promptKey("other")) << c.name;
    settle();
    // Browsers made during the arrangement, for acme, are allowed; only a URL for "other" fails
    // the case.
    for (const auto& made : browser.made) EXPECT_EQ(made.url.find("workspace=other"), std::string::npos) << c.name;
  }
}

// A recheck on the main queue, before the key job runs, finds the runner already paired and drops
// back to idle rather than staying in preparing.
TEST_F(PairingTest, AFailedRecheckReturnsToIdleSoPairingCanBeAskedAgain) {
  signInTo("acme");
  ASSERT_EQ(model->pairingPhase.get(), PairingPhase::preparing());
  runner->paired = true;  // paired meanwhile, say from another window
  // This drain happens before any background job, so the key store has not been asked yet.
  queue.drain();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());
  EXPECT_TRUE(browser.made.empty());

  // From idle, an explicit request goes through the whole path again up to prompting.
  runner->paired = false;
  model->pairCurrentWorkspace();
  settle();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::prompting());
}

TEST_F(PairingTest, TheKeyIsPreparedInTheBackgroundAndItsOutcomeComesBackOnTheMainQueue) {
  signInTo("acme");
  queue.drain();
  EXPECT_EQ(runner->thumbprintCalls, 0);  // the key store may prompt: never from the main thread
  // The single job is the key preparation; the main-queue drain above did not run it.
  ASSERT_EQ(background.jobs.size(), 1u);
  background.runAll();
  EXPECT_EQ(runner->thumbprintCalls, 1);
  // After the job runs, the phase is still preparing, because its outcome waits on the main queue.
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::preparing());
  EXPECT_TRUE(browser.made.empty());
  queue.drain();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::prompting());
}

// The server's pairing page as the app asks for it before the browser opens
// it: answered by `answer`, each request kept.
class PairingPage final : public HTTPTransport {
 public:
  // Keeps each request, then replies with `answer`, so a test can check both what was asked and
  // how the model reacted.
  HTTPResponse send(const HTTPRequest& request, std::stop_token) override {
    asked.push_back(request);
    return answer(request);
  }
  // Ignores the line callback and forwards to `send`, so streamed requests are kept and answered
  // the same way.
  HTTPResponse stream(const HTTPRequest& request, const LineCallback&, std::stop_token stop) override {
    return send(request, stop);
  }

  // It must be set before any request: calling an empty std::function throws
  // std::bad_function_call.
  std::function<HTTPResponse(const HTTPRequest&)> answer;
  std::vector<HTTPRequest> asked;
};

// A reply with the given status, no headers and a minimal HTML body.
HTTPResponse answered(int status) { return HTTPResponse{status, {}, "<html></html>"}; }

// Before the browser opens, the model fetches the pairing page itself. Connection failures and a
// 503 become a retryable failure naming the host, while a 404 or a 200 lets the browser open and
// show the server's answer.
TEST_F(PairingTest, AServerThatDoesNotAnswerForThePairingPageIsSaidAndPairingWorksOnceItIsBack) {
  struct Case {
    const char* name;
    std::function<HTTPResponse(const HTTPRequest&)> answer;
    // The failure shown instead of the browser; none: the browser opens.
    std::optional<std::string> failure;
  };
  const auto refused = [](const HTTPRequest&) -> HTTPResponse {
    throw TransportError(TransportError::Code::cannotConnectToHost, "Connection refused");
  };
  // The host set on this error carries a port, so this case's message names the host with its
  // port; the others name the origin's host without one.
  const auto timedOut = [](const HTTPRequest&) -> HTTPResponse {
    TransportError error(TransportError::Code::timedOut, "nothing was sent or received for 60 seconds");
    error.setHost("brivanta.example:8443");
    throw error;
  };
  const auto noNetworkSupport = [](const HTTPRequest&) -> HTTPResponse {
    throw TransportError(TransportError::Code::transportMissing, "Network support isn't installed");
  };
  const Case cases[] = {
      {"refused", refused, "Couldn't reach your workspace at brivanta.example. Check your connection and try again."},
      {"no network support", noNetworkSupport,
       "Brivanta's network support couldn't be loaded, so nothing reached the workspace. Install the libcurl4 package, "
       "or reinstall Brivanta."},
      {"no answer", timedOut,
       "Couldn't reach your workspace at brivanta.example:8443. Check your connection and try again."},
      {"a gateway without its server", [](const HTTPRequest&) { return answered(503); },
       "Couldn't reach your workspace at brivanta.example. Check your connection and try again."},
      // The browser shows the server's own answer.
      {"unknown workspace", [](const HTTPRequest&) { return answered(404); }, std::nullopt},
      {"the page", [](const HTTPRequest&) { return answered(200); }, std::nullopt},
  };
  for (const auto& c : cases) {
    auto page = std::make_shared<PairingPage>();
    page->answer = c.answer;
    // The page is installed as the transport before the model is rebuilt, and the browsers of the
    // earlier cases are forgotten.
    transport = page;
    model = makeModel(kOrigin);
    browser.made.clear();
    defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
    signInTo("acme");
    // After the key is prepared and its outcome applied, the page has still not been fetched,
    // because the fetch is a background job of its own.
    queue.drain();
    background.runAll();  // the key
    queue.drain();
    EXPECT_TRUE(page->asked.empty()) << c.name << ": the network is never asked on the main thread";
    settle();
    // Settling makes exactly one GET, to the same pairing URL that the browser would open.
    ASSERT_EQ(page->asked.size(), 1u) << c.name;
    EXPECT_EQ(page->asked[0].method, "GET") << c.name;
    EXPECT_TRUE(page->asked[0].url.starts_with(std::string(kOrigin) + "/desktop/pair?state=")) << c.name;
    if (c.failure) {
      EXPECT_EQ(model->pairingPhase.get(), PairingPhase::failed(*c.failure, true)) << c.name;
      EXPECT_TRUE(browser.made.empty()) << c.name;
      EXPECT_FALSE(model->validator().pending) << c.name;
      // Said where pairing is offered, whose button works again.
      EXPECT_EQ(pairingRowFor(*model, false), pairOffer(true, *c.failure)) << c.name;
    } else {
      EXPECT_EQ(model->pairingPhase.get(), PairingPhase::prompting()) << c.name;
      ASSERT_EQ(browser.made.size(), 1u) << c.name;
      // The browser opens exactly the URL that was fetched.
      EXPECT_EQ(browser.made[0].url, page->asked[0].url) << c.name;
    }
  }

  // The server is back: the next attempt pairs, once.
  auto page = std::dynamic_pointer_cast<PairingPage>(transport);
  page->answer = refused;
  // The prompt key written in the last case remains, so this sign-in starts nothing by itself and
  // pairing has to be asked for.
  model = makeModel(kOrigin);
  browser.made.clear();
  signInTo("acme");
  model->pairCurrentWorkspace();
  settle();
  ASSERT_EQ(model->pairingPhase.get().kind, PairingPhase::Kind::failed);
  page->answer = [](const HTTPRequest&) { return answered(200); };
  model->pairCurrentWorkspace();
  settle();
  ASSERT_EQ(model->pairingPhase.get(), PairingPhase::prompting());
  ASSERT_EQ(browser.made.size(), 1u);
  model->handleCallbackURL(finishCallback("desktop-pair", "pair-code"));
  endExchange();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::paired());
  ASSERT_EQ(runner->pairingCalls.size(), 1u);
  // The exchange carries the state of the latest browser session, not that of the failed attempt.
  EXPECT_EQ(runner->pairingCalls[0].state, sessionQueryItem("state"));
}

TEST_F(PairingTest, AnAnswerForThePairingPageAfterItsAttemptEndedOpensNothing) {
  auto page = std::make_shared<PairingPage>();
  page->answer = [](const HTTPRequest&) { return answered(200); };
  transport = page;
  model = makeModel(kOrigin);
  signInTo("acme");
  queue.drain();
  background.runAll();  // the key
  queue.drain();
  // The key is ready; the one job left is the page request.
  ASSERT_EQ(background.jobs.size(), 1u);  // the page is asked for
  // Signing out before that job runs ends the attempt, so the page is still fetched but its answer
  // opens nothing.
  model->signOut();
  settle();
  EXPECT_EQ(page->asked.size(), 1u);
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());
  EXPECT_TRUE(browser.made.empty());
}

TEST_F(PairingTest, AKeyReadyAfterItsAttemptEndedChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(PairingTest&)> meanwhile;
  };
  const Case cases[] = {
      {"signed out", [](PairingTest& t) { t.model->signOut(); }},
      {"signed out and in again",
       [](PairingTest& t) {
         t.model->signOut();
         t.signInTo("acme");
       }},
      {"paired meanwhile", [](PairingTest& t) { t.runner->paired = true; }},
  };
  // Each way the attempt can end is tried with the key both succeeding and failing.
  for (const bool keyFails : {false, true}) {
    for (const auto& c : cases) {
      model = makeModel(kOrigin);
      runner->paired = false;
      runner->thumbprintFailure = keyFails ? std::make_exception_ptr(std::runtime_error("dismissed")) : nullptr;
      defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
      browser.made.clear();
      signInTo("acme");
      // The drain queues the key job without running it; then the attempt ends, and settling
      // delivers a key outcome that must be dropped.
      queue.drain();
      c.meanwhile(*this);
      settle();
      // Even after signing in again the phase stays idle: that sign-in is no first visit, and the
      // old attempt's key must not revive pairing.
      EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle()) << c.name << ", key fails: " << keyFails;
      EXPECT_TRUE(browser.made.empty()) << c.name << ", key fails: " << keyFails;
    }
  }
}

TEST_F(PairingTest, BrowserOutcomesOtherThanTheCodeFailThePairing) {
  struct Case {
    const char* name;
    std::function<void(PairingTest&)> outcome;
    std::string message;
  };
  const Case cases[] = {
      {"rejected callback",
       [](PairingTest& t) { t.model->handleCallbackURL("com.brivanta.mac://desktop-auth/finish?code=c&state=s"); },
       "The sign-in callback wasn't valid. Try again."},
      {"cancelled approval", [](PairingTest& t) { t.model->cancelPairingApproval(); },
       "Browser approval was cancelled."},
      {"session ended",
       [](PairingTest& t) {
         // The session ends without a URL and is reported failed; its completion is applied from
         // the main queue, hence the drain.
         t.browser.made.back().completion(std::nullopt, WebAuthenticationEnd::failed);
         t.queue.drain();
       },
       "Pairing didn't complete."},
      {"sign-in failed page", [](PairingTest& t) { t.load("/desktop/sign-in/failed"); },
       "Sign-in didn't complete. Try again."},
  };
  for (const auto& c : cases) {
    model = makeModel(kOrigin);
    defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
    reachPrompting();
    c.outcome(*this);
    // Each outcome fails only the pairing, with retry allowed and the intent cleared, while the
    // user stays signed in, even for a sign-in failure page.
    EXPECT_EQ(model->pairingPhase.get(), PairingPhase::failed(c.message, true)) << c.name;
    EXPECT_FALSE(model->validator().pending) << c.name;
    EXPECT_EQ(model->phase.get(), Phase::signedIn()) << c.name;
  }
}

// "Pair this computer…" pressed twice leaves two pages in the browser: the first
// one's approval is said and ignored, and the second can still be approved.
TEST_F(PairingTest, AnEarlierPagesApprovalIsIgnoredAndTheCurrentPageStillPairs) {
  reachPrompting();
  // The first page's approval is built before the second press, so it carries the first state.
  const std::string earlier = finishCallback("desktop-pair", "old-code");
  // A second press cancels the first browser session and opens a new one with a fresh state.
  model->pairCurrentWorkspace();
  settle();
  ASSERT_EQ(browser.made.size(), 2u);
  EXPECT_EQ(browser.made[0].session->cancels, 1);
  const std::string current = finishCallback("desktop-pair", "new-code");
  ASSERT_NE(current, earlier);

  // The earlier approval leaves the phase prompting with a notice and keeps the current intent
  // pending.
  model->handleCallbackURL(earlier);
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::prompting(AppModel::kEarlierPairingPageApproved));
  EXPECT_EQ(pairingRowFor(*model, false).statusLine, AppModel::kEarlierPairingPageApproved);
  EXPECT_TRUE(model->validator().pending);
  model->handleCallbackURL(current);
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::exchanging());
  endExchange();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::paired());
  ASSERT_EQ(runner->pairingCalls.size(), 1u);
  // Only the current page's code reaches the exchange.
  EXPECT_EQ(runner->pairingCalls[0].code, "new-code");

  // An answer no page of this app asked for still ends the wait.
  model = makeModel(kOrigin);
  runner->paired = false;
  defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
  reachPrompting();
  // A state no page asked for fails the attempt instead of being ignored.
  model->handleCallbackURL("com.brivanta.mac://desktop-pair/finish?code=c&state=forged");
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::failed("The sign-in callback wasn't valid. Try again.", true));
}

TEST_F(PairingTest, CancellingTheApprovalEndsTheSessionAndDropsItsCompletion) {
  reachPrompting();
  model->cancelPairingApproval();
  EXPECT_EQ(browser.made[0].session->cancels, 1);
  const auto failed = model->pairingPhase.get();

  // A completion arriving after the cancel changes nothing and queues no exchange job.
  browser.made[0].completion(finishCallback("desktop-pair"), std::nullopt);
  queue.drain();
  EXPECT_EQ(model->pairingPhase.get(), failed);
  EXPECT_TRUE(background.jobs.empty());

  model->cancelPairingApproval();  // only while prompting
  EXPECT_EQ(browser.made[0].session->cancels, 1);
}

// A sign-out asked for during the exchange is held back, whether the exchange then succeeds or
// fails. It is carried out once the exchange ends, leaving welcome, idle and one runner sign-out.
TEST_F(PairingTest, SignOutDuringTheExchangeWaitsForItsEnd) {
  for (const bool exchangeFails : {false, true}) {
    model = makeModel(kOrigin);
    defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
    runner->signOuts = 0;
    runner->pairingFailure = exchangeFails ? std::make_exception_ptr(std::runtime_error("refused")) : nullptr;
    reachExchanging();

    model->signOut();
    EXPECT_EQ(runner->signOuts, 0);
    EXPECT_EQ(model->phase.get(), Phase::signedIn());
    EXPECT_EQ(model->pairingPhase.get(), PairingPhase::exchanging());

    endExchange();
    EXPECT_EQ(runner->signOuts, 1) << exchangeFails;
    EXPECT_FALSE(runner->paired);
    EXPECT_EQ(model->phase.get(), Phase::welcome());
    EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());
  }
}

// The runner controller is paired the moment the exchange has stored its
// session, on the main thread, while the exchange's own answer may still be
// on its way back: the pairing is done in that same turn, so that nothing
// shows this computer paired while the pairing still says it exchanges. A
// sign-out asked for meanwhile still waits for the exchange's answer.
TEST_F(PairingTest, ThePairingIsDoneInTheTurnTheRunnerBecomesPaired) {
  for (const bool signOutMeanwhile : {false, true}) {
    SCOPED_TRACE(signOutMeanwhile);
    // Stands for the runner controller's paired state, which the model follows.
    Observable<bool> runnerPaired(queue, false);
    model = makeModel(kOrigin);
    model->followPaired(runnerPaired);
    defaults.remove(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/acme");
    runner->signOuts = 0;
    runner->paired = false;
    reachExchanging();
    if (signOutMeanwhile) model->signOut();

    std::vector<PairingPhase> seenByFollowers;
    // Records the pairing phase each time a notice about runner pairing is delivered; `following`
    // keeps the subscription alive.
    auto following = runnerPaired.subscribe([&](bool) { seenByFollowers.push_back(model->pairingPhase.get()); });
    queue.drain();
    // Setting the runner paired finishes the pairing in that same call, before any queue drain,
    // and hides the pairing row.
    runnerPaired.set(true);
    EXPECT_EQ(model->pairingPhase.get(), PairingPhase::paired());
    EXPECT_TRUE(model->paired.get());
    EXPECT_FALSE(model->pairingRow.get().visible);
    queue.drain();
    // Followers served afterwards from the queue already see paired, never exchanging.
    EXPECT_EQ(seenByFollowers.back(), PairingPhase::paired());

    endExchange();
    // The exchange's end still carries out a held sign-out, which drops the pairing back to idle.
    EXPECT_EQ(runner->signOuts, signOutMeanwhile ? 1 : 0);
    EXPECT_EQ(model->pairingPhase.get(), signOutMeanwhile ? PairingPhase::idle() : PairingPhase::paired());
  }
}

TEST_F(PairingTest, EnteringAWorkspaceAgainOpensNothingByItself) {
  // Beta is marked as already offered, so signing in there starts no pairing of its own.
  defaults.setBool(std::string("BvMacPairingPrompt.v1.") + kOrigin + "/beta", true);
  reachPrompting("acme");
  model->cancelPairingApproval();
  signInTo("beta");
  // Acme's prompt key is set, so entering it again opens no second browser; its guide stays shown
  // until it is completed.
  signInTo("acme");  // entered again
  settle();
  EXPECT_EQ(browser.made.size(), 1u);
  EXPECT_TRUE(model->showMacSetup.get());  // its guide is still not done

  // Completing the guide writes acme's guide key; the guide then hides for acme only and still
  // shows for beta.
  model->completeMacSetup();
  EXPECT_TRUE(guideKey("acme"));
  EXPECT_FALSE(model->showMacSetup.get());
  signInTo("beta");
  EXPECT_TRUE(model->showMacSetup.get());
  signInTo("acme");
  EXPECT_FALSE(model->showMacSetup.get());
}

TEST_F(PairingTest, APairedMacMarksOnlyItsOwnWorkspace) {
  runner->paired = true;
  // The provider names the workspace that the paired runner belongs to.
  model->pairedWorkspaceSlugProvider = [] { return std::optional<std::string>("acme"); };
  signInTo("beta");
  // In another workspace, a paired computer gets no prompt key and no guide.
  EXPECT_FALSE(promptKey("beta"));
  EXPECT_FALSE(model->showMacSetup.get());
  signInTo("acme");
  // Its own workspace is marked offered but stays idle, with no guide.
  EXPECT_TRUE(promptKey("acme"));
  EXPECT_FALSE(model->showMacSetup.get());
  settle();
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::idle());
}

TEST_F(PairingTest, TheSameSlugOnAnotherServerHasKeysOfItsOwn) {
  signInTo("acme");
  // The key contains the full origin, so the same slug on another server has none yet.
  EXPECT_TRUE(defaults.boolean("BvMacPairingPrompt.v1.https://brivanta.example/acme").value_or(false));
  EXPECT_FALSE(defaults.contains("BvMacPairingPrompt.v1.https://staging.brivanta.example/acme"));

  model = makeModel("https://staging.brivanta.example");
  webView->currentURL = "https://staging.brivanta.example/w/acme";
  // A main-frame response and a finished load of the workspace page stand for landing in it on the
  // new origin, which starts preparing there.
  model->mainFrameResponse(*webView->currentURL, 200);
  model->didFinishMainFrame(*webView->currentURL);
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::preparing());
  EXPECT_TRUE(defaults.boolean("BvMacPairingPrompt.v1.https://staging.brivanta.example/acme").value_or(false));
}

}  // namespace
}  // namespace bv::test
