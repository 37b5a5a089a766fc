/*
 * Tests LocalWorkspaceStore, which keeps the approved folders in Defaults under one versioned key
 * and delivers each change to observers through the main queue. It matches a scope name or id to a
 * folder, and withScopedAccess opens a FolderScope for it. LocalAccessError pairs a Case with a
 * payload and builds the user-facing text that these tests compare. The static resolveSafeTarget
 * maps a relative path under a root to an absolute path and a normalised relative one. Along the
 * way it refuses escapes and sensitive names, and for writers anything under a .git folder.
 */
#include "localtools/local_workspace_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/concurrency/clock.h"
#include "core/text/regex.h"
#include "local_folder_fixture.h"
#include "localtools/local_access_error.h"
#include "support/manual_main_queue.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using test::LocalFolderFixture;

// Returns the message of a LocalAccessError, or "(no error)" when the operation succeeds. Any
// other exception type propagates and fails the test.
std::string accessError(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const LocalAccessError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(LocalAccessError, DescribesEachCase) {
  using Case = LocalAccessError::Case;
  // An empty payload for unknownScope switches to the no-folders-at-all message. invalidPath
  // prefixes its payload, while unreadable, tooLarge and commandFailed pass the payload through
  // unchanged.
  const std::vector<std::tuple<Case, std::string, std::string>> cases = {
      {Case::unknownScope, "Docs",
       "No approved local folder matches “Docs”. Approve it in Brivanta Settings (Ctrl+,) → Approved Local Folders."},
      {Case::unknownScope, "",
       "No approved local folders on this Mac. Approve a folder in Brivanta Settings (Ctrl+,) → Approved Local "
       "Folders."},
      {Case::invalidPath, "Path contains null byte.", "Invalid local path: Path contains null byte."},
      {Case::pathEscape, "../x", "Path “../x” escapes the approved folder boundary."},
      {Case::deniedSensitiveFile, ".env", "Access to sensitive file “.env” is blocked."},
      {Case::readOnlyFolder, "docs",
       "Folder “docs” is currently read-only. Enable Read & write in Brivanta Settings (Ctrl+,) → Approved Local "
       "Folders."},
      {Case::bookmarkUnavailable, "docs",
       "Saved folder permission is no longer available (docs). Re-approve the folder in Brivanta Settings (Ctrl+,)."},
      {Case::unreadable, "Binary file cannot be read", "Binary file cannot be read"},
      {Case::tooLarge, "Edited file exceeds 512 KiB limit.", "Edited file exceeds 512 KiB limit."},
      {Case::commandFailed, "git timed out after 5s", "git timed out after 5s"},
  };
  for (const auto& [kind, payload, text] : cases) EXPECT_EQ(LocalAccessError(kind, payload).what(), text);
}

TEST(LocalWorkspaceStore, ApprovesAFolderAndPersistsIt) {
  LocalFolderFixture f;
  const ApprovedFolder& folder = f.folder;
  // Ids are "fld_" followed by exactly eight lowercase hex digits.
  EXPECT_TRUE(text::Regex("fld_[0-9a-f]{8}").fullMatch(folder.id)) << folder.id;
  EXPECT_EQ(folder.displayName, "project");
  EXPECT_EQ(folder.pathSummary, f.root().string());
  EXPECT_FALSE(folder.readOnly);
  // The timestamp comes from the fixture's fake clock, written in UTC with a Z suffix.
  EXPECT_EQ(folder.addedAt, "2026-03-04T05:00:00Z");
  ASSERT_TRUE(folder.bookmarkData);

  // The list is stored as data, not as a string, and decoding it gives back exactly the one
  // folder.
  const auto stored = f.defaults.data("BvApprovedLocalFolders.v1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(decodeApprovedFolders(*stored), std::vector<ApprovedFolder>{folder});
  // The next launch finds the same list in the settings file.
  Defaults reloaded(f.defaults.file());
  // Building a store reads the list from Defaults at once, so a fresh instance sees the folder
  // with no further call.
  EXPECT_EQ(LocalWorkspaceStore(reloaded, f.mainQueue, f.clock).folders(), std::vector<ApprovedFolder>{folder});
}

TEST(LocalWorkspaceStore, AddFolderNamesAndRefusals) {
  LocalFolderFixture f;
  fs::create_directories(f.root() / "sub" / "inner");
  // An explicit display name is stored verbatim, even a lone space. The folder is added read-only
  // and gets an id distinct from the root's.
  const ApprovedFolder named = f.store->addFolder(f.root() / "sub" / "", std::string(" "), true);
  EXPECT_EQ(named.displayName, " ");
  EXPECT_TRUE(named.readOnly);
  EXPECT_NE(named.id, f.folder.id);
  EXPECT_EQ(f.store->folders().size(), 2u);

  // The same folder under another path is the one approved before, and
  // adding it again is refused with that folder's name and path.
  fs::create_directory_symlink(f.root(), f.root().parent_path() / "link-to-project");
  // Each of these paths reaches the approved root: a trailing slash, ".", ".." hops and a
  // directory symlink. So approvedFolderAt finds the root through every one of them, and addFolder
  // refuses a second approval, quoting the existing name and summary.
  const fs::path samePaths[] = {
      f.root() / "",
      f.root() / ".",
      f.root() / "sub" / "..",
      f.root() / "sub" / "inner" / ".." / "..",
      f.root().parent_path() / "link-to-project",
      f.root().parent_path() / "link-to-project" / "",
  };
  for (const fs::path& path : samePaths) {
    ASSERT_TRUE(f.store->approvedFolderAt(path)) << path;
    EXPECT_EQ(f.store->approvedFolderAt(path)->id, f.folder.id) << path;
    EXPECT_EQ(accessError([&] { f.store->addFolder(path, std::nullopt, false); }),
              "Invalid local path: This folder is already approved as “project” (" + f.folder.pathSummary + ").")
        << path;
  }
  // A subfolder of an approved folder is not itself approved, and a missing path matches nothing.
  EXPECT_EQ(f.store->approvedFolderAt(f.root() / "sub" / "inner"), std::nullopt);
  EXPECT_EQ(f.store->approvedFolderAt(f.root() / "missing"), std::nullopt);
  EXPECT_EQ(f.store->folders().size(), 2u);

  // A relative path is refused as not being a local file URL, before any existence check.
  EXPECT_EQ(accessError([&] { f.store->addFolder("project", std::nullopt, false); }),
            "Invalid local path: Only local file URLs can be approved.");
  f.write("file.txt", "x");
  // A regular file and a missing path are both refused as non-directories. After all these
  // refusals the list still holds only the two folders.
  for (const fs::path& path : {f.root() / "file.txt", f.root() / "missing"}) {
    EXPECT_EQ(accessError([&] { f.store->addFolder(path, std::nullopt, false); }),
              "Invalid local path: Selected path is not an existing directory.");
  }
  EXPECT_EQ(f.store->folders().size(), 2u);
}

TEST(LocalWorkspaceStore, PathSummaryAbbreviatesHome) {
  EXPECT_EQ(abbreviatingWithTilde("/home/ann/src", "/home/ann"), "~/src");
  EXPECT_EQ(abbreviatingWithTilde("/home/ann", "/home/ann"), "~");
  // Only a whole path component counts as home: "/home/anna" merely shares a prefix with
  // "/home/ann", so it stays as it is. An empty home abbreviates nothing.
  EXPECT_EQ(abbreviatingWithTilde("/home/anna/src", "/home/ann"), "/home/anna/src");
  EXPECT_EQ(abbreviatingWithTilde("/srv/x", ""), "/srv/x");
}

TEST(LocalWorkspaceStore, LoadsNothingFromAnUnreadableList) {
  test::TempDir temp;
  Defaults defaults(temp.path() / "defaults.json");
  ManualMainQueue queue;
  SystemClock clock;
  // One record without "readOnly" spoils the whole list.
  const std::string unreadable =
      R"([{"id":"fld_00000001","displayName":"a","pathSummary":"/a","readOnly":false,"addedAt":"x"},)"
      R"({"id":"fld_00000002","displayName":"b","pathSummary":"/b","addedAt":"x"}])";
  defaults.setData("BvApprovedLocalFolders.v1", unreadable);
  // Decoding is all or nothing, so the store loads no folders at all, yet it leaves the stored
  // bytes as they were.
  LocalWorkspaceStore store(defaults, queue, clock);
  EXPECT_TRUE(store.folders().empty());
  EXPECT_EQ(defaults.data("BvApprovedLocalFolders.v1"), unreadable);  // kept until the next change

  defaults.setData("BvApprovedLocalFolders.v1", "not json");
  EXPECT_TRUE(LocalWorkspaceStore(defaults, queue, clock).folders().empty());
  // A value stored as text rather than data is not read as a list, and the store starts with no
  // folders.
  defaults.setString("BvApprovedLocalFolders.v1", "[]");  // text, not data
  EXPECT_TRUE(LocalWorkspaceStore(defaults, queue, clock).folders().empty());
}

TEST(LocalWorkspaceStore, ChangesAreSavedAndPublishedInOrder) {
  LocalFolderFixture f;
  std::vector<std::vector<ApprovedFolder>> published;
  // The callback appends each delivered list, so the test can compare the whole sequence after
  // draining.
  auto subscription =
      f.store->observeFolders([&](const std::vector<ApprovedFolder>& list) { published.push_back(list); });
  const auto stored = [&] { return decodeApprovedFolders(*f.defaults.data("BvApprovedLocalFolders.v1")).value(); };

  f.store->setReadOnly(f.folder.id, true);
  EXPECT_TRUE(f.store->folders().at(0).readOnly);
  EXPECT_TRUE(stored().at(0).readOnly);
  f.store->setReadOnly("fld_nothere", false);  // nothing to change
  f.store->removeFolder("fld_nothere");
  EXPECT_EQ(stored().size(), 1u);
  f.store->removeFolder(f.folder.id);
  EXPECT_TRUE(f.store->folders().empty());
  EXPECT_TRUE(stored().empty());

  EXPECT_TRUE(published.empty());  // delivered on the main queue only
  // Draining runs the queued deliveries in the order the changes were made.
  f.mainQueue.drain();
  ApprovedFolder readOnly = f.folder;
  readOnly.readOnly = true;
  EXPECT_EQ(published, (std::vector<std::vector<ApprovedFolder>>{{f.folder}, {readOnly}, {readOnly}, {}}));

  // After cancel, later changes and drains no longer reach the callback, so the count stays at
  // four.
  subscription.cancel();
  f.store->removeFolder("x");
  f.mainQueue.drain();
  EXPECT_EQ(published.size(), 4u);
}

TEST(LocalWorkspaceStore, ResolvesScopesByIdOrUniqueName) {
  LocalFolderFixture f;
  fs::create_directories(f.root() / "docs");
  fs::create_directories(f.root() / "other" / "docs");
  const ApprovedFolder docs = f.store->addFolder(f.root() / "docs", std::nullopt, false);

  EXPECT_EQ(f.store->resolveFolder(docs.id), docs);
  // A name is trimmed and compared without regard to case, so " Docs " and "PROJECT" both find
  // their folders. A blank scope finds nothing.
  EXPECT_EQ(f.store->resolveFolder(" Docs "), docs);
  EXPECT_EQ(f.store->resolveFolder("PROJECT")->id, f.folder.id);
  EXPECT_FALSE(f.store->resolveFolder("   "));
  EXPECT_FALSE(f.store->resolveFolder(" " + docs.id));  // ids match exactly

  const ApprovedFolder second = f.store->addFolder(f.root() / "other" / "docs", std::nullopt, false);
  EXPECT_FALSE(f.store->resolveFolder("Docs"));  // two of that name: only ids work
  EXPECT_EQ(f.store->resolveFolder(second.id), second);
  // withScopedAccess reports an ambiguous name the same way as a name that matches nothing.
  EXPECT_EQ(
      accessError([&] { f.store->withScopedAccess("Docs", std::nullopt, false, [](const FolderScope&) {}); }),
      "No approved local folder matches “Docs”. Approve it in Brivanta Settings (Ctrl+,) → Approved Local Folders.");
}

// A record whose folder has moved or gone keeps its folder's inode number,
// which the moved folder (or, once freed, any new folder) carries: re-approving
// it, as the "no longer available" error asks, must not be refused.
TEST(LocalWorkspaceStore, AFolderWhoseRecordNoLongerOpensCanBeApprovedAgain) {
  // Re-approval must work both when the folder was only moved away and when a new folder now sits
  // at its old path.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"moved away", false},
      {"moved away, another folder made in its place", true},
  };
  for (const auto& [name, refill] : cases) {
    SCOPED_TRACE(name);
    LocalFolderFixture f;
    fs::create_directories(f.root() / "alpha");
    const ApprovedFolder before = f.store->addFolder(f.root() / "alpha", std::nullopt, false);
    fs::rename(f.root() / "alpha", f.root() / "alpha-moved");
    if (refill) fs::create_directories(f.root() / "alpha");

    // The moved folder is no longer taken for the approved one. It can be approved again under a
    // fresh id, after which a third approval is refused under its new name.
    EXPECT_EQ(f.store->approvedFolderAt(f.root() / "alpha-moved"), std::nullopt);
    const ApprovedFolder again = f.store->addFolder(f.root() / "alpha-moved", std::nullopt, false);
    EXPECT_NE(again.id, before.id);
    EXPECT_EQ(f.store->approvedFolderAt(f.root() / "alpha-moved")->id, again.id);
    EXPECT_EQ(accessError([&] { f.store->addFolder(f.root() / "alpha-moved", std::nullopt, false); }),
              "Invalid local path: This folder is already approved as “alpha-moved” (" + again.pathSummary + ").");
  }
}

TEST(LocalWorkspaceStore, ScopedAccessRefusals) {
  LocalFolderFixture f;
  const auto open = [&](const std::string& scope, bool write) {
    return accessError([&] { f.store->withScopedAccess(scope, std::nullopt, write, [](const FolderScope&) {}); });
  };
  // An empty scope gives the no-folders message even though a folder is approved.
  EXPECT_EQ(open("", false),
            "No approved local folders on this Mac. Approve a folder in Brivanta Settings (Ctrl+,) → Approved Local "
            "Folders.");

  // A read-only folder is refused to writers before its bookmark is looked at.
  fs::create_directories(f.root() / "ro");
  const ApprovedFolder ro = f.store->addFolder(f.root() / "ro", std::nullopt, true);
  // Removing the directory shows the order of checks. A writer is refused as read-only without the
  // bookmark being consulted, while a reader gets through to the bookmark check and fails there.
  fs::remove(f.root() / "ro");
  EXPECT_EQ(open(ro.id, true),
            "Folder “ro” is currently read-only. Enable Read & write in Brivanta Settings (Ctrl+,) → Approved Local "
            "Folders.");
  EXPECT_EQ(
      open(ro.id, false),
      "Saved folder permission is no longer available (ro). Re-approve the folder in Brivanta Settings (Ctrl+,).");

  // Another folder put in the approved one's place is not the approved one.
  fs::create_directories(f.root() / "swap");
  const ApprovedFolder swap = f.store->addFolder(f.root() / "swap", std::nullopt, false);
  fs::rename(f.root() / "swap", f.root() / "swap-old");
  // A new directory at the same path is a different folder, so opening the saved record fails.
  fs::create_directories(f.root() / "swap");
  EXPECT_EQ(
      open(swap.id, false),
      "Saved folder permission is no longer available (swap). Re-approve the folder in Brivanta Settings (Ctrl+,).");
  fs::remove(f.root() / "swap");
  // A symlink at that path pointing outside is refused the same way.
  fs::create_directory_symlink(f.outside(), f.root() / "swap");
  EXPECT_EQ(
      open(swap.id, false),
      "Saved folder permission is no longer available (swap). Re-approve the folder in Brivanta Settings (Ctrl+,).");

  // A record without a bookmark.
  Defaults defaults(f.temp.path() / "other.json");
  ApprovedFolder bare = f.folder;
  // Removing the bookmark and writing the record into a separate Defaults file yields a store
  // whose only folder cannot be opened.
  bare.bookmarkData.reset();
  defaults.setData("BvApprovedLocalFolders.v1", encodeApprovedFolders({bare}));
  LocalWorkspaceStore store(defaults, f.mainQueue, f.clock);
  EXPECT_EQ(accessError([&] { store.withScopedAccess(bare.id, std::nullopt, false, [](const FolderScope&) {}); }),
            "Saved folder permission is no longer available (project). Re-approve the folder in Brivanta Settings "
            "(Ctrl+,).");
}

// The scope carries the folder's flag as it stood when the scope opened, so a
// caller need not look the folder up a second time.
TEST(LocalWorkspaceStore, ScopeCarriesTheReadOnlyFlag) {
  LocalFolderFixture f;
  const auto readOnly = [&] {
    // Each call opens a fresh scope, so the flag read inside the callback follows every
    // setReadOnly made between calls.
    return f.store->withScopedAccess(f.scopeId(), std::nullopt, false, [](const FolderScope& s) { return s.readOnly; });
  };
  EXPECT_FALSE(readOnly());
  f.store->setReadOnly(f.scopeId(), true);
  EXPECT_TRUE(readOnly());
  f.store->setReadOnly(f.scopeId(), false);
  EXPECT_FALSE(readOnly());
}

TEST(LocalWorkspaceStore, AFolderApprovedThroughALinkIsFoundAtItsRealPlace) {
  LocalFolderFixture f;
  f.store->removeFolder(f.folder.id);  // approved through the link alone
  fs::create_directory_symlink(f.root(), f.temp.path() / "alias");
  const ApprovedFolder alias = f.store->addFolder(f.temp.path() / "alias", std::nullopt, false);
  // The display name is taken from the link's own name, while the scope root, checked below, is
  // the real folder the link points to.
  EXPECT_EQ(alias.displayName, "alias");
  const std::string root =
      f.store->withScopedAccess(alias.id, std::nullopt, false, [](const FolderScope& s) { return s.root; });
  EXPECT_EQ(root, f.root().string());
}

struct TargetCase {
  // nullopt stands for the parameter being absent altogether.
  std::optional<std::string> relativePath;
  std::string expected;  // the relative target, or the error text
};

TEST(LocalWorkspaceStore, ResolvesSafeTargets) {
  LocalFolderFixture f;
  f.write("a/b/file.txt", "x");
  f.write("config/settings.txt", "x");
  f.writeOutside("secret.txt", "x");
  f.symlink("out", f.outside());
  f.symlink("out-file", f.outside() / "secret.txt");
  f.symlink("notes.txt", ".env");
  f.symlink("via-abs", f.root() / "a" / "b");
  f.symlink("loop", "loop");
  const std::string root = f.root().string();
  // Absent, blank and "." all give the root with an empty relative. "./a//b/" normalises to "a/b",
  // and "..." is an ordinary name. An absolute link back inside the root resolves to its real
  // relative path. Any "..", an absolute path, "~", a backslash, a NUL, a self-loop and a link
  // leading outside all fail, including a not-yet-existing path beyond that link. Escape messages
  // quote the raw input, and sensitive messages the trimmed path. A link to .env is blocked, and
  // matching is case-insensitive and also catches suffixed names.
  const std::vector<TargetCase> cases = {
      {std::nullopt, ""},
      {"", ""},
      {"  \n", ""},
      {".", ""},
      {"./a//b/", "a/b"},
      {"a/.../b", "a/.../b"},
      {" a/b/file.txt ", "a/b/file.txt"},
      {"missing/deeper/x.txt", "missing/deeper/x.txt"},
      {"via-abs/file.txt", "a/b/file.txt"},
      {"a/../b", "Path “a/../b” escapes the approved folder boundary."},
      {"..", "Path “..” escapes the approved folder boundary."},
      {" /etc/passwd", "Path “ /etc/passwd” escapes the approved folder boundary."},
      {"~/notes", "Path “~/notes” escapes the approved folder boundary."},
      {"a\\b", "Invalid local path: Backslashes are not allowed in relative paths."},
      {std::string("../\0x", 5), "Invalid local path: Path contains null byte."},
      {"out", "Path “out” escapes the approved folder boundary."},
      {"out/secret.txt", "Path “out/secret.txt” escapes the approved folder boundary."},
      {"out-file", "Path “out-file” escapes the approved folder boundary."},
      {"out/new/deeper.txt", "Path “out/new/deeper.txt” escapes the approved folder boundary."},
      {" notes.txt", "Access to sensitive file “notes.txt” is blocked."},
      {"Config/.ENV.local", "Access to sensitive file “Config/.ENV.local” is blocked."},
      {"loop", "Path “loop” escapes the approved folder boundary."},
  };
  for (const TargetCase& c : cases) {
    std::string got;
    try {
      const auto target = LocalWorkspaceStore::resolveSafeTarget(root, c.relativePath, false);
      got = target.relative;
      // The absolute path is the root joined to the relative target with one slash, or the root
      // itself when the relative part is empty.
      EXPECT_EQ(target.path, got.empty() ? root : root + "/" + got);
    } catch (const LocalAccessError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << c.relativePath.value_or("(none)");
  }
}

TEST(LocalWorkspaceStore, WritersNeverReachIntoGitFolders) {
  LocalFolderFixture f;
  f.mkdir(".git/hooks");
  f.symlink("hooks", ".git/hooks");
  // For writers, any path with a .git component in any case is refused, and so is a link that
  // resolves into .git. Readers may resolve the same paths.
  for (const char* path : {".git/hooks/pre-commit", "sub/.GIT/config2", ".git", "hooks/post-checkout"}) {
    EXPECT_EQ(accessError([&] { LocalWorkspaceStore::resolveSafeTarget(f.root().string(), std::string(path), true); }),
              std::string("Access to sensitive file “") + path + "” is blocked.");
    // Readers may look (git's own files other than config are no secret).
    EXPECT_NO_THROW(LocalWorkspaceStore::resolveSafeTarget(f.root().string(), std::string(path), false)) << path;
  }
  // ".gitignore" is not a .git component, so writers may reach it.
  EXPECT_NO_THROW(LocalWorkspaceStore::resolveSafeTarget(f.root().string(), std::string(".gitignore"), true));
}

}  // namespace
}  // namespace bv
