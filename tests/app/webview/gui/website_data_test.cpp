// The web view's website data: kept in the identifier's folder across
// restarts of the app, and gone after removing it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/gtk/main_loop.h"
#include "web_view_fixture.h"

namespace bv::test {
namespace {

TEST_F(WebViewGuiTest, WebsiteDataLivesInTheStoresFolderAcrossRestartsUntilRemoved) {
  const std::filesystem::path folder = websiteDataFolder();
  EXPECT_EQ(folder.filename(), "7E3A1B6C-9D2F-4E58-BA01-6C4F8D2E5A97");
  EXPECT_EQ(folder.parent_path().parent_path(), std::filesystem::path(getenv("XDG_DATA_HOME")) / "Brivanta");

  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();
  EXPECT_EQ(evaluate("document.getElementById('visits').textContent"), "\"1\"");
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(folder / "cookies.sqlite"));

  // A restart: a new model and view over the same folder find the session
  // cookie and the page's storage.
  closeView();
  restartModel();
  makeView();
  ASSERT_TRUE(
      runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::signedIn; }, "the app is signed in"))
      << "phase " << model->phase.get();
  ASSERT_TRUE(waitForPage("/w/acme"));
  EXPECT_EQ(evaluate("document.getElementById('visits').textContent"), "\"2\"");

  bool removed = false;
  view->removeAllWebsiteData([&](std::optional<std::string> failure) {
    EXPECT_EQ(failure, std::nullopt);
    removed = true;
  });
  ASSERT_TRUE(runMainLoopUntil([&] { return removed; }, "the website data is removed"));

  // The next start has no session: the saved workspace sends the view to the
  // server's sign-in page, and the app falls back to the welcome view.
  closeView();
  restartModel();
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"))
      << "phase " << model->phase.get();
  EXPECT_EQ(model->phase.get(), AppPhase::welcome());
  view->load(WebRequest::page(server.url("/embed?frame=same&tag=t")));
  ASSERT_TRUE(waitForPage("/embed?frame=same&tag=t"));
  EXPECT_EQ(evaluate("localStorage.getItem('bv-visits')"), "null");
}

// A sign-out that ended before the view was made (or the app quit first)
// leaves the removal in the settings: the next start's view removes the
// session before its first page, which then finds no session.
TEST_F(WebViewGuiTest, ARemovalLeftByASignOutBeforeTheViewExistedComesBeforeTheNextFirstPage) {
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(websiteDataFolder()) / "cookies.sqlite"));

  closeView();
  defaults.setBool(AppModel::kWebsiteDataRemovalKey, true);
  restartModel();
  makeView();
  ASSERT_TRUE(
      runMainLoopUntil([&] { return !defaults.contains(AppModel::kWebsiteDataRemovalKey); }, "the removal is done"));
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"))
      << "phase " << model->phase.get();
  EXPECT_EQ(model->phase.get(), AppPhase::welcome());
}

}  // namespace
}  // namespace bv::test
