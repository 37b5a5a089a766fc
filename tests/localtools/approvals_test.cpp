#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/concurrency/cancelled.h"
#include "local_folder_fixture.h"
#include "localtools/approval_coordinator.h"
#include "localtools/local_command_approval.h"
#include "support/eventually.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Decision = LocalCommandApprovalDecision;
using test::FakeCommandPrompter;
using test::FakeFolderPrompter;
using test::LocalFolderFixture;

LocalCommandApprovalRequest command(std::vector<std::string> arguments, std::string directory = "/tmp/p",
                                    std::string executable = "/usr/bin/make") {
  return {"make", std::move(executable), std::move(arguments), std::move(directory), std::nullopt};
}

TEST(LocalCommandApproval, SessionKeyWritesLengthsInCharacters) {
  EXPECT_EQ(sessionKey(command({"test"})),
            "13:/usr/bin/make\x1F"
            "6:/tmp/p\x1F"
            "4:test");
  EXPECT_EQ(sessionKey(command({}, "/tmp/é")),
            "13:/usr/bin/make\x1F"
            "6:/tmp/é");
  EXPECT_NE(sessionKey(command({"a b"})), sessionKey(command({"a", "b"})));
  EXPECT_NE(sessionKey(command({"a\x1F"
                                "1:b"})),
            sessionKey(command({"a", "b"})));
  // What is asked, not who asks, makes the key.
  LocalCommandApprovalRequest renamed = command({"test"});
  renamed.command = "other";
  EXPECT_EQ(sessionKey(renamed), sessionKey(command({"test"})));
}

TEST(FolderApproval, ADeclineSilencesPromptsForAMinute) {
  LocalFolderFixture f;
  auto prompter = std::make_shared<FakeFolderPrompter>();
  EXPECT_FALSE(f.store->requestFolderApproval(std::nullopt));  // no prompter: no cooldown either
  f.store->setApprovalPrompter(prompter);

  EXPECT_FALSE(f.store->requestFolderApproval(std::string("docs")));
  EXPECT_EQ(prompter->requests.size(), 1u);
  f.clock.advance(59);
  EXPECT_FALSE(f.store->requestFolderApproval(std::nullopt));
  EXPECT_EQ(prompter->requests.size(), 1u);
  f.clock.set(f.clock.now() - 120s);  // a decline "in the future" silences too
  EXPECT_FALSE(f.store->requestFolderApproval(std::nullopt));
  EXPECT_EQ(prompter->requests.size(), 1u);

  f.clock.advance(121);  // 60 s after the decline
  prompter->answer = [&](const std::optional<std::string>&) {
    return f.store->addFolder(f.outside(), std::string("again"), false);
  };
  const auto approved = f.store->requestFolderApproval(std::string("docs"));
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->displayName, "again");
  EXPECT_EQ(prompter->requests, (std::vector<std::optional<std::string>>{"docs", "docs"}));

  // An approval clears the cooldown at once.
  prompter->answer = nullptr;
  f.store->requestFolderApproval(std::nullopt);
  prompter->answer = [&](const std::optional<std::string>&) { return f.folder; };
  f.clock.advance(60);
  EXPECT_TRUE(f.store->requestFolderApproval(std::nullopt));
  EXPECT_TRUE(f.store->requestFolderApproval(std::nullopt));
  EXPECT_EQ(prompter->requests.size(), 5u);
}

TEST(FolderApproval, APromptThatFailsIsADecline) {
  LocalFolderFixture f;
  auto prompter = std::make_shared<FakeFolderPrompter>();
  prompter->answer = [](const std::optional<std::string>&) -> std::optional<ApprovedFolder> {
    throw std::runtime_error("picker crashed");
  };
  f.store->setApprovalPrompter(prompter);
  EXPECT_FALSE(f.store->requestFolderApproval(std::nullopt));
  EXPECT_FALSE(f.store->requestFolderApproval(std::nullopt));
  EXPECT_EQ(prompter->requests.size(), 1u);
}

TEST(ActionApproval, AsksEveryTimeAndRemembersNothing) {
  LocalFolderFixture f;
  const MacActionApproval approval{"Create a reminder?", "“Buy milk” in Reminders"};
  EXPECT_FALSE(f.store->requestActionApproval(LocalToolName::mac_create_reminder, approval));

  auto prompter = std::make_shared<FakeCommandPrompter>(Decision::allowForSession);
  f.store->setCommandApprovalPrompter(prompter);
  EXPECT_TRUE(f.store->requestActionApproval(LocalToolName::mac_create_reminder, approval));
  EXPECT_TRUE(f.store->requestActionApproval(LocalToolName::mac_create_reminder, approval));
  prompter->setDecision(Decision::deny);
  EXPECT_FALSE(f.store->requestActionApproval(LocalToolName::mac_create_reminder, approval));
  const auto requests = prompter->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], (LocalCommandApprovalRequest{"mac_create_reminder", "", {}, "", approval}));

  // Through the coordinator too, an action never meets a remembered command.
  CommandApprovalCoordinator coordinator;
  prompter->setDecision(Decision::allowForSession);
  LocalCommandApprovalRequest action = requests[0];
  EXPECT_TRUE(coordinator.approve(action, *prompter));
  prompter->setDecision(Decision::deny);
  EXPECT_FALSE(coordinator.approve(action, *prompter));
  EXPECT_EQ(prompter->requests().size(), 5u);
}

TEST(CommandApproval, SessionAnswersAreRememberedPerExactCommand) {
  CommandApprovalCoordinator coordinator;
  FakeCommandPrompter prompter(Decision::deny);
  EXPECT_FALSE(coordinator.approve(command({"test"}), prompter));
  EXPECT_EQ(prompter.requests().size(), 1u);
  prompter.setDecision(Decision::allowForSession);
  EXPECT_TRUE(coordinator.approve(command({"test"}), prompter));  // a denial is asked again
  EXPECT_TRUE(coordinator.approve(command({"test"}), prompter));
  EXPECT_EQ(prompter.requests().size(), 2u);

  prompter.setDecision(Decision::deny);
  for (const auto& other :
       {command({"test", "-j2"}), command({"test"}, "/tmp/q"), command({"test"}, "/tmp/p", "/usr/local/bin/make")}) {
    EXPECT_FALSE(coordinator.approve(other, prompter));
  }
  EXPECT_EQ(prompter.requests().size(), 5u);
}

TEST(CommandApproval, ConcurrentIdenticalRequestsShareOnePrompt) {
  CommandApprovalCoordinator coordinator;
  FakeCommandPrompter prompter;
  prompter.hold();
  auto first = std::async(std::launch::async, [&] { return coordinator.approve(command({"test"}), prompter); });
  prompter.waitForPrompts(1);
  auto second = std::async(std::launch::async, [&] { return coordinator.approve(command({"test"}), prompter); });
  // Another command is asked about while the first prompt is open.
  auto other = std::async(std::launch::async, [&] { return coordinator.approve(command({"lint"}), prompter); });
  prompter.waitForPrompts(2);
  ASSERT_TRUE(test::eventually([&] { return coordinator.waitingCallers() == 3; }));
  prompter.release(Decision::allowOnce);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_TRUE(other.get());
  EXPECT_EQ(prompter.requests().size(), 2u);
  EXPECT_EQ(coordinator.waitingCallers(), 0u);

  // Allow-once is not remembered: the next identical request asks again.
  prompter.setDecision(Decision::deny);
  EXPECT_FALSE(coordinator.approve(command({"test"}), prompter));
  EXPECT_EQ(prompter.requests().size(), 3u);
}

TEST(CommandApproval, ADenialSharedByAJoinerDeniesBoth) {
  CommandApprovalCoordinator coordinator;
  FakeCommandPrompter prompter;
  prompter.hold();
  auto first = std::async(std::launch::async, [&] { return coordinator.approve(command({"x"}), prompter); });
  prompter.waitForPrompts(1);
  auto second = std::async(std::launch::async, [&] { return coordinator.approve(command({"x"}), prompter); });
  ASSERT_TRUE(test::eventually([&] { return coordinator.waitingCallers() == 2; }));
  prompter.release(Decision::deny);
  EXPECT_FALSE(first.get());
  EXPECT_FALSE(second.get());
}

class CancellingPrompter : public CommandApprovalPrompting {
 public:
  Decision promptForCommand(const LocalCommandApprovalRequest&) override { throw Cancelled(); }
};

class FailingPrompter : public CommandApprovalPrompting {
 public:
  Decision promptForCommand(const LocalCommandApprovalRequest&) override { throw std::runtime_error("no display"); }
};

TEST(CommandApproval, AFailedPromptDeniesAndACancellationPassesThrough) {
  CommandApprovalCoordinator coordinator;
  FailingPrompter failing;
  EXPECT_FALSE(coordinator.approve(command({"x"}), failing));
  CancellingPrompter cancelling;
  EXPECT_THROW(coordinator.approve(command({"x"}), cancelling), Cancelled);
  // Nothing was left in flight: the next request prompts.
  FakeCommandPrompter prompter;
  EXPECT_TRUE(coordinator.approve(command({"x"}), prompter));
  EXPECT_EQ(prompter.requests().size(), 1u);
}

}  // namespace
}  // namespace bv
