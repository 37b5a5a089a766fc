/*
 * Tests the browser sign-in sessions, which open a session's page through a URL opener and finish
 * it when a callback URL is delivered. A session opens nothing until start, and start fails when
 * the browser cannot open the page. A callback is taken when its scheme matches the session's
 * callback name in any letter case, but not when that name only appears in the path. Each delivery
 * completes only the newest waiting session, and only once. A session stops waiting when it is
 * cancelled or its last shared_ptr is released.
 */
#include "app/model/shell/browser_auth_sessions.h"

#include <gtest/gtest.h>

#include "shell_fakes.h"

namespace bv::test {
namespace {

struct Completed {
  std::optional<std::string> url;
  std::optional<WebAuthenticationEnd> end;
};

class BrowserAuthSessionsTest : public ::testing::Test {
 protected:
  // Each completion's URL and end reason is appended to the caller's vector, which must outlive
  // the session. The same callback scheme is used for every session.
  std::shared_ptr<WebAuthenticationSession> make(const std::string& url, std::vector<Completed>& into) {
    return sessions.make(url, "com.brivanta.mac",
                         [&into](std::optional<std::string> callback, std::optional<WebAuthenticationEnd> end) {
                           into.push_back({std::move(callback), end});
                         });
  }

  FakeUrlOpener browser;
  BrowserAuthenticationSessions sessions{browser};
};

TEST_F(BrowserAuthSessionsTest, ASessionOpensItsPageAndCompletesWithTheCallback) {
  std::vector<Completed> completed;
  auto session = make("https://brivanta.example/desktop/sign-in?state=s", completed);
  // Making a session does not count it as waiting; only start does.
  EXPECT_EQ(sessions.waiting(), 0u);  // nothing opens before start
  ASSERT_TRUE(session->start());
  EXPECT_EQ(browser.opened, std::vector<std::string>{"https://brivanta.example/desktop/sign-in?state=s"});

  EXPECT_FALSE(sessions.deliverCallback("https://elsewhere.example/com.brivanta.mac"));
  EXPECT_TRUE(sessions.deliverCallback("COM.Brivanta.Mac://desktop-auth/finish?code=c&state=s"));
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].url, "COM.Brivanta.Mac://desktop-auth/finish?code=c&state=s");
  // A delivered callback completes with the URL exactly as sent and no end reason.
  EXPECT_EQ(completed[0].end, std::nullopt);
  // Completed once: a second callback finds no session.
  EXPECT_FALSE(sessions.deliverCallback("com.brivanta.mac://desktop-auth/finish?code=c&state=s"));
  EXPECT_EQ(completed.size(), 1u);
}

TEST_F(BrowserAuthSessionsTest, ABrowserThatCannotOpenStartsNothing) {
  browser.succeeds = false;
  std::vector<Completed> completed;
  auto session = make("https://brivanta.example/x", completed);
  EXPECT_FALSE(session->start());
  // A session whose start failed never waits, so even a matching callback is refused.
  EXPECT_FALSE(sessions.deliverCallback("com.brivanta.mac://desktop-auth/finish"));
  EXPECT_TRUE(completed.empty());
}

TEST_F(BrowserAuthSessionsTest, CancelledOrReleasedSessionsStopWaiting) {
  std::vector<Completed> completed;
  auto cancelled = make("https://brivanta.example/a", completed);
  cancelled->start();
  cancelled->cancel();
  EXPECT_FALSE(sessions.deliverCallback("com.brivanta.mac://desktop-auth/finish"));

  auto released = make("https://brivanta.example/b", completed);
  released->start();
  // Dropping the test's only shared_ptr removes the session from the waiting count, although it
  // was never cancelled.
  released.reset();
  EXPECT_EQ(sessions.waiting(), 0u);
  EXPECT_FALSE(sessions.deliverCallback("com.brivanta.mac://desktop-auth/finish"));
  EXPECT_TRUE(completed.empty());
}

TEST_F(BrowserAuthSessionsTest, TheNewestWaitingSessionTakesTheCallback) {
  std::vector<Completed> older;
  std::vector<Completed> newer;
  auto first = make("https://brivanta.example/a", older);
  auto second = make("https://brivanta.example/b", newer);
  first->start();
  second->start();
  // With two started sessions, the second one started takes the callback and the first keeps
  // waiting, so the count goes from 2 to 1.
  EXPECT_TRUE(sessions.deliverCallback("com.brivanta.mac://desktop-pair/finish"));
  EXPECT_TRUE(older.empty());
  EXPECT_EQ(newer.size(), 1u);
  EXPECT_EQ(sessions.waiting(), 1u);
}

}  // namespace
}  // namespace bv::test
