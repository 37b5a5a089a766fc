/*
 * Test doubles for the shell's URL opening, file intake and runner interfaces. They record what
 * they were asked and return values each test can set.
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/model/shell/file_intake.h"
#include "app/model/shell/shell_runner.h"
#include "app/model/shell/url_opening.h"

namespace bv::test {

class FakeUrlOpener final : public UrlOpening {
 public:
  // When false, open still records the URL but reports failure, which is how the auth-session test
  // refuses a start.
  bool succeeds = true;
  std::vector<std::string> opened;
  bool open(const std::string& url) override {
    opened.push_back(url);
    return succeeds;
  }
};

class FakeFileIntake final : public FileIntake {
 public:
  // One batch per enqueue call, kept in call order.
  std::vector<std::vector<std::filesystem::path>> batches;
  void enqueue(const std::vector<std::filesystem::path>& files) override { batches.push_back(files); }
};

// The runner controller as the application shell sees it.
class FakeShellRunner final : public ShellRunner {
 public:
  bool paired = false;
  std::string status = "Not paired";
  // Names of the command calls in the order they were made. The query methods record nothing and
  // return the fields above or fixed values.
  std::vector<std::string> calls;
  bool isPaired() const override { return paired; }
  void pause() override { calls.push_back("pause"); }
  void resume() override { calls.push_back("resume"); }
  void signOut() override { calls.push_back("signOut"); }
  void unlockKeyring() override { calls.push_back("unlockKeyring"); }
  void attach() override { calls.push_back("attach"); }
  std::string statusText() const override { return status; }
  std::optional<std::string> pairedWorkspaceSlug() const override { return std::nullopt; }
  bool hasActiveWork() const override { return false; }
};

}  // namespace bv::test
