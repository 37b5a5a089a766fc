/*
 * Tests ApprovalPrompts, which takes prompt requests from worker threads and shows them one at a
 * time through ApprovalDialogs on the main queue. Each caller blocks until its dialog is answered.
 * A test issues a prompt with std::async in place of a tool thread and runs the ManualMainQueue
 * until the fake records a dialog. It then answers through choose or pick and reads the caller's
 * future. The fixture shares one queue, clock and LocalWorkspaceStore, so a picked folder lands in
 * the store the test inspects. onMainThread is read by the predicate given to create.
 */
#include "app/model/prompts/approval_prompts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "core/settings/defaults.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;
using Decision = LocalCommandApprovalDecision;

// Keeps each dialog open until the test answers it.
class FakeDialogs final : public ApprovalDialogs {
 public:
  // One record per dialog; only the fields of its kind are filled: message, title and folderDone
  // for a chooser, alert and alertDone for an alert.
  struct Shown {
    std::string folderMessage;  // folder choosers
    std::string acceptTitle;
    std::optional<ApprovalAlert> alert;  // alerts
    std::function<void(std::optional<std::filesystem::path>)> folderDone;
    std::function<void(std::optional<std::size_t>)> alertDone;
  };
  std::vector<Shown> shown;
  int activations = 0;
  int dismissals = 0;
  int open = 0;  // shown and not answered

  void activateApp() override { ++activations; }
  void chooseFolder(const std::string& message, const std::string& acceptTitle,
                    std::function<void(std::optional<std::filesystem::path>)> done) override {
    ++open;
    shown.push_back({message, acceptTitle, std::nullopt, std::move(done), {}});
  }
  void showAlert(const ApprovalAlert& alert, std::function<void(std::optional<std::size_t>)> done) override {
    ++open;
    shown.push_back({{}, {}, alert, {}, std::move(done)});
  }
  void dismiss() override { ++dismissals; }

  // Answers the newest dialog, which after waitForDialogs is the one on screen; nullopt answers
  // with no button.
  void choose(std::optional<std::size_t> button) {
    --open;
    shown.back().alertDone(button);
  }
  // nullopt stands for a cancelled chooser.
  void pick(std::optional<std::filesystem::path> folder) {
    --open;
    shown.back().folderDone(std::move(folder));
  }
};

class ApprovalPromptsTest : public ::testing::Test {
 protected:
  // Runs the main queue until `count` dialogs have been shown.
  void waitForDialogs(std::size_t count) {
    // eventually runs the queue, because the prompts post their dialog work to it; count is a
    // running total of dialogs shown so far.
    ASSERT_TRUE(test::eventually(queue, [&] { return dialogs->shown.size() >= count; })) << "no dialog was shown";
  }

  template <class F>
  auto onToolThread(F f) {
    // std::launch::async forces a real thread. A deferred task would run only at get(), so the
    // blocking prompt would never have posted its dialog.
    return std::async(std::launch::async, std::move(f));
  }

  LocalCommandApprovalRequest command(std::string argument = "test") {
    return {"make", "/usr/bin/make", {std::move(argument)}, "/tmp/p", std::nullopt};
  }

  TempDir dir;
  ManualMainQueue queue;
  FakeClock clock;
  Defaults defaults{dir.path() / "defaults.json"};
  // Made before prompts, which is created from it; one test resets this pointer to check prompting
  // with the store gone.
  std::shared_ptr<LocalWorkspaceStore> store = std::make_shared<LocalWorkspaceStore>(defaults, queue, clock);
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  // Read by the predicate on each prompt, so a test can flip it after create.
  bool onMainThread = false;
  std::shared_ptr<ApprovalPrompts> prompts =
      ApprovalPrompts::create(queue, dialogs, store, [this] { return onMainThread; });
};

TEST_F(ApprovalPromptsTest, EachButtonOfACommandPromptGivesItsDecision) {
  // Indexes 0–2 are the alert's buttons in order; nullopt, meaning no button, also denies.
  const std::pair<std::optional<std::size_t>, Decision> cases[] = {
      {0, Decision::allowOnce}, {1, Decision::allowForSession}, {2, Decision::deny}, {std::nullopt, Decision::deny}};
  std::size_t asked = 0;
  for (const auto& [button, decision] : cases) {
    auto answer = onToolThread([&] { return prompts->promptForCommand(command()); });
    waitForDialogs(++asked);
    EXPECT_EQ(dialogs->shown.back().alert->message, "Allow Brivanta to run this command?");
    dialogs->choose(button);
    EXPECT_EQ(answer.get(), decision);
  }
  // Each prompt brings the app forward: four prompts give four activations.
  EXPECT_EQ(dialogs->activations, 4);
}

TEST_F(ApprovalPromptsTest, AnActionPromptHasTwoButtonsAndTheSecondRefuses) {
  LocalCommandApprovalRequest request{"mac_open", "", {}, "", MacActionApproval{"Open this file?", "/tmp/a"}};
  auto answer = onToolThread([&] { return prompts->promptForCommand(request); });
  waitForDialogs(1);
  ASSERT_EQ(dialogs->shown.back().alert->buttons.size(), 2u);
  dialogs->choose(1);
  EXPECT_EQ(answer.get(), Decision::deny);
}

TEST_F(ApprovalPromptsTest, PromptsFromSeveralThreadsShowOneAtATimeInOrder) {
  auto first = onToolThread([&] { return prompts->promptForCommand(command("first")); });
  waitForDialogs(1);
  auto second = onToolThread([&] { return prompts->promptForCommand(command("second")); });
  // pending() counts the shown request and the waiting one, confirming the second has arrived
  // before the drain checks that it got no dialog.
  ASSERT_TRUE(test::eventually([&] { return prompts->pending() >= 2; }));
  // Draining shows the second request is held back, not merely not yet posted.
  queue.drain();
  EXPECT_EQ(dialogs->shown.size(), 1u);  // the second waits for the first
  dialogs->choose(0);
  waitForDialogs(2);
  // The second dialog is identified by its argument line, "second".
  EXPECT_NE(dialogs->shown.back().alert->informativeText.find("  second\n"), std::string::npos);
  dialogs->choose(2);
  EXPECT_EQ(first.get(), Decision::allowOnce);
  EXPECT_EQ(second.get(), Decision::deny);
}

TEST_F(ApprovalPromptsTest, ShuttingDownReleasesEveryWaitAsDeclined) {
  auto onScreen = onToolThread([&] { return prompts->promptForCommand(command("a")); });
  waitForDialogs(1);
  auto queued = onToolThread([&] { return prompts->promptForFolder(std::string("reports")); });
  ASSERT_TRUE(test::eventually([&] { return prompts->pending() >= 2; }));
  // shutDown must release both the caller whose dialog is on screen and the one still queued.
  prompts->shutDown();
  EXPECT_EQ(onScreen.get(), Decision::deny);
  // A folder prompt declines with nullopt rather than a Decision.
  EXPECT_EQ(queued.get(), std::nullopt);
  queue.drain();
  // Only the open dialog is dismissed; the queued request never reached the screen.
  EXPECT_EQ(dialogs->dismissals, 1);  // the open dialog is closed
  // Later prompts do not show at all.
  EXPECT_EQ(prompts->promptForCommand(command("b")), Decision::deny);
  queue.drain();
  EXPECT_EQ(dialogs->shown.size(), 1u);
}

TEST_F(ApprovalPromptsTest, OnTheMainThreadAPromptDeclinesInsteadOfFreezingTheApp) {
  onMainThread = true;
  // On the main thread it returns deny at once, since waiting would block the very queue that must
  // show the dialog.
  EXPECT_EQ(prompts->promptForCommand(command()), Decision::deny);
  EXPECT_EQ(prompts->promptForFolder(std::nullopt), std::nullopt);
  queue.drain();
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ApprovalPromptsTest, APickedFolderIsApprovedInTheStore) {
  const auto folder = dir.path() / "reports";
  // The folder must exist; a missing path is rejected in the next test.
  std::filesystem::create_directory(folder);
  auto answer = onToolThread([&] { return prompts->promptForFolder(std::string("reports")); });
  waitForDialogs(1);
  EXPECT_EQ(dialogs->shown.back().acceptTitle, "Approve Folder");
  EXPECT_EQ(dialogs->shown.back().folderMessage,
            "Your co-brivant asked to access “reports”. Choose that folder to grant local access.");
  dialogs->pick(folder);
  const auto approved = answer.get();
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->displayName, "reports");
  EXPECT_FALSE(approved->readOnly);
  ASSERT_EQ(store->folders().size(), 1u);
  EXPECT_EQ(store->folders()[0].id, approved->id);

  // Picked again, with a trailing slash: the agent gets the folder approved
  // before, and the list no second row.
  auto again = onToolThread([&] { return prompts->promptForFolder(std::string("reports")); });
  waitForDialogs(2);
  // folder / "" adds a trailing separator; the store matches it to the same folder, returning the
  // earlier approval and adding no row.
  dialogs->pick(folder / "");
  EXPECT_EQ(again.get(), approved);
  EXPECT_EQ(store->folders().size(), 1u);
}

TEST_F(ApprovalPromptsTest, ACancelledOrUnusableFolderGivesNothing) {
  auto cancelled = onToolThread([&] { return prompts->promptForFolder(std::nullopt); });
  waitForDialogs(1);
  dialogs->pick(std::nullopt);
  EXPECT_EQ(cancelled.get(), std::nullopt);

  auto unusable = onToolThread([&] { return prompts->promptForFolder(std::nullopt); });
  waitForDialogs(2);
  // A path that does not exist yields nullopt, and nothing is stored.
  dialogs->pick(dir.path() / "missing");
  EXPECT_EQ(unusable.get(), std::nullopt);
  EXPECT_TRUE(store->folders().empty());
}

TEST_F(ApprovalPromptsTest, WithTheStoreGoneAFolderPromptIsNotShown) {
  store.reset();
  // Returns at once without a dialog, so no thread or waitForDialogs is needed.
  EXPECT_EQ(prompts->promptForFolder(std::string("x")), std::nullopt);
  queue.drain();
  EXPECT_TRUE(dialogs->shown.empty());
}

}  // namespace
}  // namespace bv::test
