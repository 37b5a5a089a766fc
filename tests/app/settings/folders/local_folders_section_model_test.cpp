/*
 * Tests for the settings section that lists approved local folders, driving a
 * LocalFoldersSectionModel over a real LocalWorkspaceStore with a manual main queue and manual
 * background work. Each check on a chosen path runs as a background job whose outcome reaches the
 * section's content only after the main queue drains, so tests alternate runAll and drain to step
 * through approval. The fixture's approve helper walks the whole flow: open the chooser, hand over
 * a path, settle, then confirm only if a confirmation question is shown. The tests cover listing,
 * read-only toggles, removal, missing folders, hostile paths, duplicates and one approval at a
 * time.
 */
#include "app/settings/folders/local_folders_section_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/model/app_fakes.h"
#include "support/fake_clock.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

class LocalFoldersSection : public ::testing::Test {
 protected:
  LocalFoldersSection()
      : defaults(scratch.path() / "defaults.json", &queue),
        store(std::make_shared<LocalWorkspaceStore>(defaults, queue, clock)),
        model(LocalFoldersSectionModel::create(store, queue, background)) {
    // Draining once lets anything the model queued while it was made reach its content before a
    // test first reads it.
    queue.drain();
  }

  // The chooser handed over `path` and the user confirmed it: each check
  // runs, then its outcome arrives.
  void approve(const std::string& path) {
    model->beginApproval();
    model->approve(path);
    settle();
    // Without a confirmation the check already ended in an error, or the folder was approved
    // before, so there is nothing to confirm.
    if (!shown().confirmation) return;
    model->confirm();
    settle();
  }

  void settle() {
    // Background jobs run first because their outcomes are posted to the main queue, which the
    // drain then delivers.
    background.runAll();
    queue.drain();
  }

  fs::path folder(const std::string& name) {
    const fs::path path = scratch.path() / name;
    fs::create_directories(path);
    return path;
  }

  const LocalFoldersSectionContent& shown() const { return model->content(); }

  test::TempDir scratch;
  ManualMainQueue queue;
  FakeClock clock;
  test::ManualBackgroundWork background;
  Defaults defaults;
  std::shared_ptr<LocalWorkspaceStore> store;
  std::shared_ptr<LocalFoldersSectionModel> model;
};

// A folder removed or moved on disk stays approved, and is shown missing;
// the look runs off the main thread.
TEST_F(LocalFoldersSection, AFolderGoneFromDiskIsShownMissing) {
  approve(folder("kept").string());
  approve(folder("gone").string());
  approve(folder("moved").string());
  // Runs any disk look the approvals left queued, so the missing flags start from a real look
  // rather than from their defaults.
  background.runAll();
  queue.drain();
  ASSERT_EQ(shown().rows.size(), 3u);
  for (const auto& row : shown().rows) EXPECT_FALSE(row.missing) << row.name;

  fs::remove_all(scratch.path() / "gone");
  fs::rename(scratch.path() / "moved", scratch.path() / "elsewhere");
  // A second model over the same store shows the stored folders but flags none as missing until
  // its background look has run.
  auto reopened = LocalFoldersSectionModel::create(store, queue, background);
  queue.drain();
  for (const auto& row : reopened->content().rows) EXPECT_FALSE(row.missing) << "not looked at yet: " << row.name;
  background.runAll();
  queue.drain();
  // Only "kept" is still at its recorded path; "gone" was deleted and "moved" was renamed, so both
  // read as missing.
  for (const auto& row : reopened->content().rows) EXPECT_EQ(row.missing, row.name != "kept") << row.name;
}

TEST_F(LocalFoldersSection, ListsApprovedFoldersAndTogglesTheirAccess) {
  EXPECT_EQ(shown().emptyText, "No local folders approved yet.");
  EXPECT_TRUE(shown().rows.empty());
  EXPECT_TRUE(shown().addEnabled);

  approve(folder("site").string());
  ASSERT_EQ(shown().rows.size(), 1u);
  const ApprovedFolder stored = store->folders().at(0);
  EXPECT_FALSE(stored.readOnly);
  EXPECT_EQ(shown().rows[0], (LocalFolderRow{stored.id, "site", false, stored.pathSummary, "Read & write"}));
  EXPECT_FALSE(shown().emptyText);
  EXPECT_FALSE(shown().errorText);

  model->toggleReadOnly(stored.id);
  queue.drain();
  EXPECT_TRUE(shown().rows[0].readOnlyBadge);
  EXPECT_EQ(shown().rows[0].accessButton, "Read-only");
  EXPECT_TRUE(store->folders().at(0).readOnly);

  // A second click before the store's notice arrives still flips it back.
  model->toggleReadOnly(stored.id);
  model->toggleReadOnly(stored.id);
  queue.drain();
  EXPECT_TRUE(store->folders().at(0).readOnly);
}

TEST_F(LocalFoldersSection, RemovingTheLastFolderShowsTheEmptyTextAgain) {
  approve(folder("one").string());
  approve(folder("two").string());
  ASSERT_EQ(shown().rows.size(), 2u);
  // Rows follow approval order, so the first row is "one" and "two" is the one left afterwards.
  const std::string first = shown().rows[0].id;
  model->remove(first);
  queue.drain();
  ASSERT_EQ(shown().rows.size(), 1u);
  EXPECT_EQ(shown().rows[0].name, "two");
  model->remove(shown().rows[0].id);
  queue.drain();
  EXPECT_TRUE(shown().rows.empty());
  EXPECT_EQ(shown().emptyText, "No local folders approved yet.");
}

// What the chooser can hand over that is no folder to approve, or a folder
// under a hostile name: the store's rules decide, the section shows them.
TEST_F(LocalFoldersSection, HostilePathsFollowTheStoresRules) {
  // Followed by the chosen path: the chooser is gone when the user reads it.
  const std::string notADirectory = "Could not approve folder: Selected path is not an existing directory. Chosen: ";
  struct Case {
    std::string name;
    std::function<std::string()> path;
    // When the case is approved, rowName holds the name its row must show.
    std::optional<std::string> error;  // none: approved
    std::string rowName = {};
  };
  const Case cases[] = {
      {"missing", [this] { return (scratch.path() / "nothing-here").string(); }, notADirectory},
      {"file",
       [this] {
         // The file exists, so this case tests the directory check and not the existence check.
         std::ofstream(scratch.path() / "plain.txt") << "text";
         return (scratch.path() / "plain.txt").string();
       },
       notADirectory},
      {"link to a file",
       [this] {
         std::ofstream(scratch.path() / "target.txt") << "text";
         // The link itself exists; it is its target that is not a directory.
         fs::create_symlink(scratch.path() / "target.txt", scratch.path() / "file-link");
         return (scratch.path() / "file-link").string();
       },
       notADirectory},
      {"dangling link",
       [this] {
         fs::create_symlink(scratch.path() / "gone", scratch.path() / "dangling");
         return (scratch.path() / "dangling").string();
       },
       notADirectory},
      {"relative path", [] { return std::string("relative/folder"); },
       "Could not approve folder: Only local file URLs can be approved."},
      {"link to a folder",
       [this] {
         // The row is named after the link, "linked", not after its target "real".
         fs::create_symlink(folder("real"), scratch.path() / "linked");
         return (scratch.path() / "linked").string();
       },
       std::nullopt, "linked"},
      {"name with a line break and an escape sequence",
       [this] { return folder("Report\nPaid \x1b[31mOK\u202E").string(); }, std::nullopt,
       "Report\\nPaid U+001B[31mOKU+202E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty list, so the emptiness and single-row checks below see only
    // this case's outcome.
    for (const LocalFolderRow& row : shown().rows) model->remove(row.id);
    queue.drain();
    const std::string path = c.path();
    approve(path);
    EXPECT_TRUE(shown().addEnabled);
    if (c.error) {
      // Errors that say the path is not a directory end with the chosen path; the relative-path
      // error does not.
      EXPECT_EQ(shown().errorText, *c.error == notADirectory ? *c.error + path : *c.error);
      EXPECT_TRUE(shown().rows.empty());
    } else {
      EXPECT_FALSE(shown().errorText);
      ASSERT_EQ(shown().rows.size(), 1u);
      EXPECT_EQ(shown().rows[0].name, c.rowName);
      // Whatever the folder's name holds, the detail line must stay on one line.
      EXPECT_EQ(shown().rows[0].detail.find('\n'), std::string::npos);
    }
  }
}

// A folder approved before is said to be so, before the user is asked to
// confirm it, whatever path the chooser handed over for it.
TEST_F(LocalFoldersSection, AFolderApprovedBeforeIsNotAddedAgain) {
  approve(folder("Projekte/alpha").string());
  ASSERT_EQ(shown().rows.size(), 1u);
  const ApprovedFolder approved = store->folders().at(0);
  for (const std::string& path :
       {(scratch.path() / "Projekte/alpha/").string(), (scratch.path() / "Projekte/./alpha/../alpha").string()}) {
    model->beginApproval();
    model->approve(path);
    settle();
    EXPECT_FALSE(shown().confirmation) << path;
    EXPECT_EQ(shown().errorText,
              "Could not approve folder: This folder is already approved as "
              "“alpha” (" +
                  approved.pathSummary + ").")
        << path;
    EXPECT_TRUE(shown().addEnabled);
  }
  // The duplicate attempts leave the stored list exactly as it was after the first approval.
  EXPECT_EQ(store->folders(), std::vector<ApprovedFolder>{approved});
}

TEST_F(LocalFoldersSection, AnErrorLastsUntilTheChooserOpensAgain) {
  approve((scratch.path() / "missing").string());
  ASSERT_TRUE(shown().errorText);
  // Opening the chooser clears it, also when the user then cancels.
  model->beginApproval();
  EXPECT_FALSE(shown().errorText);
}

// Before a folder is recorded the user sees its whole path and the access it
// gets, and confirms; declining records nothing.
TEST_F(LocalFoldersSection, AChosenFolderIsConfirmedBeforeItIsRecorded) {
  const fs::path site = folder("site");
  // Approval works without beginApproval, and the trailing slash is dropped from the path the
  // confirmation shows.
  model->approve(site.string() + "/");
  settle();
  ASSERT_TRUE(shown().confirmation);
  EXPECT_EQ(shown().confirmation->title, "Approve this folder?");
  EXPECT_EQ(shown().confirmation->path, site.string());
  EXPECT_EQ(shown().confirmation->access,
            "Access: read & write. The agent can read, create and edit files in this folder. You can make it "
            "read-only in the list.");
  // Add stays disabled while the question is open, and nothing is stored before confirm.
  EXPECT_FALSE(shown().addEnabled);
  EXPECT_TRUE(store->folders().empty());

  model->decline();
  settle();
  EXPECT_FALSE(shown().confirmation);
  EXPECT_TRUE(shown().addEnabled);
  EXPECT_TRUE(store->folders().empty());

  model->approve(site.string());
  settle();
  model->confirm();
  // Confirming hides the question at once, before the store's background check has run.
  EXPECT_FALSE(shown().confirmation);
  settle();
  ASSERT_EQ(store->folders().size(), 1u);
  EXPECT_EQ(store->folders()[0].displayName, "site");
  EXPECT_FALSE(store->folders()[0].readOnly);
  EXPECT_TRUE(shown().addEnabled);

  // A folder gone while the question was open: the store's own check tells.
  const fs::path brief = folder("brief");
  model->approve(brief.string());
  settle();
  ASSERT_TRUE(shown().confirmation);
  // The folder vanishes after the pre-check passed, so only the store's own check at confirm time
  // catches it, and its error names no path.
  fs::remove(brief);
  model->confirm();
  settle();
  EXPECT_EQ(shown().errorText, "Could not approve folder: Selected path is not an existing directory.");
  EXPECT_EQ(store->folders().size(), 1u);
  EXPECT_TRUE(shown().addEnabled);
}

TEST_F(LocalFoldersSection, OneApprovalAtATime) {
  model->approve(folder("first").string());
  EXPECT_FALSE(shown().addEnabled);
  model->approve(folder("second").string());
  // The second hand-over while the first check is pending queues no second job.
  EXPECT_EQ(background.jobs.size(), 1u);
  settle();
  EXPECT_FALSE(shown().addEnabled);
  model->approve(folder("second").string());
  // An open confirmation also blocks new approvals; confirming then records only "first".
  EXPECT_TRUE(background.jobs.empty());
  model->confirm();
  settle();
  EXPECT_TRUE(shown().addEnabled);
  ASSERT_EQ(shown().rows.size(), 1u);
  EXPECT_EQ(shown().rows[0].name, "first");
}

TEST_F(LocalFoldersSection, AnApprovalEndingAfterTheSectionClosedStillRecordsTheFolder) {
  model->approve(folder("late").string());
  settle();
  model->confirm();
  // The model is dropped between confirm and the background job, yet the store still records the
  // folder.
  model.reset();
  background.runAll();
  queue.drain();
  EXPECT_EQ(store->folders().size(), 1u);
}

}  // namespace
}  // namespace bv
