// The notify and open tools.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "mac_fixture.h"

namespace bv {
namespace {

using test::MacFixture;
using Tool = LocalToolName;

TEST(MacNotify, FiveInTheWindowThenTheLimitAndAFailedPostStillCounts) {
  MacFixture f;
  for (int left = 4; left >= 1; --left) {
    EXPECT_EQ(f.run(Tool::mac_notify, {{"title", "Done"}}),
              JSONValue(JSONValue::Object{{"delivered", true}, {"remainingInWindow", left}}));
  }
  f.notifier->failPost = true;
  EXPECT_EQ(f.error(Tool::mac_notify, {{"title", "Done"}}), "The desktop couldn't post the notification: refused.");
  f.notifier->failPost = false;
  EXPECT_EQ(f.error(Tool::mac_notify, {{"title", "Done"}}),
            "Notification limit reached (5 per 10 minutes). Try again in 600s.");
  EXPECT_EQ(f.notifier->posted.size(), 4u);
  f.monotonic.advance(600);
  EXPECT_EQ(*f.run(Tool::mac_notify, {{"title", "Again"}}).member("remainingInWindow"), JSONValue(4));
}

TEST(MacNotify, InputPermissionAndRedaction) {
  MacFixture f;
  EXPECT_EQ(f.error(Tool::mac_notify, {{"body", "x"}}), "Invalid input: title is required.");
  EXPECT_EQ(f.error(Tool::mac_notify, {{"title", std::string(81, 'a')}}),
            "Invalid input: title is longer than 80 characters.");
  EXPECT_EQ(f.error(Tool::mac_notify, {{"title", "a"}, {"body", std::string(241, 'b')}}),
            "Invalid input: body is longer than 240 characters.");
  // Eighty characters of 800,000 bytes never reach the desktop.
  std::string heavy;
  for (int i = 0; i < 80; ++i) {
    heavy += "a";
    for (int m = 0; m < 5000; ++m) heavy += "\xcc\x81";
  }
  EXPECT_EQ(f.error(Tool::mac_notify, {{"title", heavy}}), "Invalid input: title is longer than 1280 bytes.");

  f.notifier->state = MacPermission::notDetermined;
  EXPECT_EQ(f.error(Tool::mac_notify, {{"title", "Hi"}}),
            "Notifications are off — no notification service answers on this desktop; start one "
            "(org.freedesktop.Notifications).");
  EXPECT_EQ(f.notifier->authorizationRequests, 1);
  f.notifier->state = MacPermission::denied;
  EXPECT_EQ(f.error(Tool::mac_notify, {{"title", "Hi"}}),
            "Notifications are off — no notification service answers on this desktop; start one "
            "(org.freedesktop.Notifications).");
  EXPECT_TRUE(f.notifier->posted.empty());

  // A secret in the title is redacted; the redacted title is then cut to 80.
  f.notifier->state = MacPermission::granted;
  f.run(Tool::mac_notify, {{"title", std::string(68, 't') + " 123-45-6789"}, {"body", "<b>bold</b> & \x1b[31m"}});
  ASSERT_EQ(f.notifier->posted.size(), 1u);
  const std::string& title = f.notifier->posted[0].first;
  EXPECT_EQ(title, std::string(68, 't') + " [REDACTED:s…");
  EXPECT_EQ(f.notifier->posted[0].second, "<b>bold</b> & \x1b[31m") << "the notifier escapes, not the tool";
}

TEST(MacOpen, LinksMustBePlainHttps) {
  MacFixture f;
  const std::string refused = "Invalid input: only plain https links without a sign-in part can be opened.";
  const std::pair<std::string, std::string> links[] = {
      {"HTTPS://Example.com/a?b=c#d", ""},
      {"http://example.com", refused},
      {"https://user@example.com", refused},
      {"https://:@example.com", refused},
      {"https://user:pw@example.com", refused},
      {"https://exa mple.com", refused},
      {"https://example.com/\\..", refused},
      {"https:///path", refused},
      {"https:example.com", refused},
      {"javascript:alert(1)", refused},
      {"file:///etc/passwd", refused},
      {"https://example.com/\x7f", refused},
      {"https://example.com/\xe2\x80\xae", refused},
      {"https://" + std::string(1993, 'a'), "Invalid input: url is longer than 2000 characters."},
  };
  for (const auto& [link, text] : links) {
    if (text.empty()) {
      EXPECT_EQ(*f.run(Tool::mac_open, {{"url", link}}).member("opened"), JSONValue(true));
    } else {
      EXPECT_EQ(f.error(Tool::mac_open, {{"url", link}}), text) << link;
    }
  }
  EXPECT_EQ(f.opener->opened, std::vector<std::string>{"HTTPS://Example.com/a?b=c#d"});
  const auto request = f.prompter->requests().front();
  EXPECT_EQ(request.action,
            (MacActionApproval{"Open this link in your browser?", "Site: Example.com\n\nHTTPS://Example.com/a?b=c#d"}));
}

TEST(MacOpen, OneOfTwoFormsAndTheRefusalsTheAgentReads) {
  MacFixture f;
  const std::string both = "Invalid input: give either url, or scopeId with relativePath.";
  const ToolInput forms[] = {{},
                             {{"url", "https://a.b"}, {"scopeId", "project"}},
                             {{"url", "https://a.b"}, {"relativePath", "a.pdf"}},
                             {{"scopeId", "project"}},
                             {{"relativePath", "a.pdf"}}};
  for (const auto& input : forms) EXPECT_EQ(f.error(Tool::mac_open, input), both);

  f.prompter->setDecision(LocalCommandApprovalDecision::deny);
  EXPECT_EQ(f.error(Tool::mac_open, {{"url", "https://a.b"}}),
            "Opening the link was not approved on the Mac, so nothing happened.");
  f.prompter->setDecision(LocalCommandApprovalDecision::allowOnce);
  f.opener->answer = false;
  EXPECT_EQ(f.error(Tool::mac_open, {{"url", "https://a.b"}}), "The desktop couldn't open that link.");
}

TEST(MacOpen, FilesOfDocumentTypesInsideTheFolderOnly) {
  MacFixture f;
  f.write("Report.PDF", "x");
  f.write("script.sh", "x");
  f.write("noext", "x");
  f.mkdir("plain");
  f.mkdir("bundle.app");
  f.mkdir("Letter.pages");
  f.write(".env.pdf", "x");
  f.writeOutside("leak.pdf", "x");
  f.symlink("out.pdf", f.outside() / "leak.pdf");
  const std::string types = "Invalid input: only documents, images, audio and video files can be opened.";
  const std::pair<std::string, std::string> cases[] = {
      {"Report.PDF", ""},
      {"Letter.pages", ""},
      {"script.sh", types},
      {"noext", types},
      {"plain", types},
      {"bundle.app", types},
      {".", types},
      {"missing.pdf", "File not found: missing.pdf"},
      {"../outside/leak.pdf", "Path “../outside/leak.pdf” escapes the approved folder boundary."},
      {"out.pdf", "Path “out.pdf” escapes the approved folder boundary."},
      {".env.pdf", "Access to sensitive file “.env.pdf” is blocked."},
  };
  for (const auto& [path, text] : cases) {
    const ToolInput input{{"scopeId", f.scopeId()}, {"relativePath", path}};
    if (text.empty()) {
      EXPECT_EQ(f.run(Tool::mac_open, input),
                JSONValue(JSONValue::Object{{"opened", true}, {"scopeId", f.scopeId()}, {"path", path}}));
    } else {
      EXPECT_EQ(f.error(Tool::mac_open, input), text) << path;
    }
  }
  ASSERT_EQ(f.opener->opened.size(), 2u);
  EXPECT_EQ(f.opener->opened[0], "file://" + (f.root() / "Report.PDF").string());
  EXPECT_EQ(f.prompter->requests().front().action,
            (MacActionApproval{"Open this file?", (f.root() / "Report.PDF").string()}));
}

TEST(MacOpen, AFileSwappedWhileThePromptIsOpenIsNotOpened) {
  MacFixture f;
  f.write("a.pdf", "x");
  f.write("b.pdf", "x");
  f.symlink("current.pdf", "a.pdf");
  f.prompter->hold();
  std::string text;
  std::jthread call([&] {
    text = f.error(Tool::mac_open, {{"scopeId", f.scopeId()}, {"relativePath", "current.pdf"}});
  });
  f.prompter->waitForPrompts(1);
  std::filesystem::remove(f.root() / "current.pdf");
  f.symlink("current.pdf", "b.pdf");
  f.prompter->release(LocalCommandApprovalDecision::allowOnce);
  call.join();
  EXPECT_EQ(text, "The file changed after it was approved.");
  EXPECT_TRUE(f.opener->opened.empty());
}

TEST(MacOpen, FileURIsArePercentEncoded) {
  MacFixture f;
  f.write("a b#?%.pdf", "x");
  f.run(Tool::mac_open, {{"scopeId", f.scopeId()}, {"relativePath", "a b#?%.pdf"}});
  ASSERT_EQ(f.opener->opened.size(), 1u);
  EXPECT_TRUE(f.opener->opened[0].ends_with("/a%20b%23%3F%25.pdf")) << f.opener->opened[0];
}

}  // namespace
}  // namespace bv
