/*
 * Tests a typed settings store kept in a JSON file, with each test in a fresh temporary directory
 * set up by the DefaultsTest fixture. Values of every type must survive reopening the file, and
 * reading a value as another type gives nothing. The file and its folder are made owner-only. A
 * file that cannot be parsed is moved aside rather than overwritten, and a save that fails still
 * keeps the value in memory and logs once. Observers hear changes only when the main queue they
 * were given is drained.
 */
#include "core/settings/defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "core/files/read_file.h"
#include "support/log_capture.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

using bv::Defaults;

namespace {

struct DefaultsTest : ::testing::Test {
  bv::test::TempDir dir;
  // The "Brivanta" folder does not exist in the fresh directory, so the store creates it before
  // writing, and one test checks that folder's mode too.
  std::filesystem::path file() const { return dir.path() / "Brivanta" / "defaults.json"; }
};

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits, so a regular file written 0600 compares equal to 0600.
  return st.st_mode & 07777;
}

}  // namespace

TEST_F(DefaultsTest, EachTypeRoundTripsThroughTheFileAndAbsentIsNotFalse) {
  {
    Defaults d(file());
    // A key that was never set reads as empty, while a stored false reads back as false after
    // reopening, so the two stay distinct.
    EXPECT_FALSE(d.boolean("flag"));
    d.setBool("flag", false);
    d.setInteger("count", -7);
    d.setNumber("ratio", 0.25);
    d.setString("origin", "https://example.com/");
    d.setStringList("list", {"a", "", "c"});
    // The length constructor is needed because the literal holds a zero byte, which would
    // otherwise end it; the 0xFF byte is not valid UTF-8.
    d.setData("blob", std::string("\0\xff\x01", 3));
  }
  // The first store's lifetime ended at the brace above, so this one sees only what reached the
  // file.
  Defaults reopened(file());
  EXPECT_EQ(reopened.boolean("flag"), false);
  EXPECT_EQ(reopened.integer("count"), -7);
  EXPECT_EQ(reopened.number("ratio"), 0.25);
  EXPECT_EQ(reopened.string("origin"), "https://example.com/");
  EXPECT_EQ(reopened.stringList("list"), (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(reopened.data("blob"), std::string("\0\xff\x01", 3));
}

TEST_F(DefaultsTest, ReadingAnotherTypeGivesNothing) {
  Defaults d(file());
  d.setString("s", "true");
  d.setNumber("half", 0.5);
  d.setInteger("one", 1);
  EXPECT_FALSE(d.boolean("s"));
  EXPECT_FALSE(d.data("s"));
  EXPECT_FALSE(d.integer("half"));
  // An integer read as a number widens to 1.0, but the number 0.5 read as an integer gives
  // nothing, so conversion goes one way only.
  EXPECT_EQ(d.number("one"), 1.0);
  EXPECT_FALSE(d.boolean("one"));
  EXPECT_FALSE(d.stringList("s"));
  // JSON has no literal for NaN, and the store refuses it with std::invalid_argument when it is
  // set.
  EXPECT_THROW(d.setNumber("bad", std::nan("")), std::invalid_argument);
}

TEST_F(DefaultsTest, WritesOwnerOnlyAndRemovesKeys) {
  Defaults d(file());
  d.setBool("k", true);
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(modeOf(file().parent_path()), 0700u);
  d.remove("k");
  EXPECT_FALSE(d.contains("k"));
  // A new store on the same path shows that the removal reached the file and not only memory.
  EXPECT_FALSE(Defaults(file()).contains("k"));
}

TEST_F(DefaultsTest, AnUnreadableFileIsKeptAsideNotOverwritten) {
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file()) << "{not json";
  bv::test::CapturedLog captured;
  Defaults d(file());
  // Where it was kept, and no word of what it holds.
  const auto logged = captured.messages(bv::log::domain::settings);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("the settings file is unreadable (malformed JSON at byte ")) << logged[0];
  // The aside path is the file path plus ".unreadable-" and a suffix; the loop below requires
  // exactly one such file, still holding the original bytes.
  EXPECT_NE(logged[0].find("); kept as " + file().string() + ".unreadable-"), std::string::npos) << logged[0];
  EXPECT_EQ(logged[0].find("not json"), std::string::npos) << logged[0];
  EXPECT_FALSE(d.contains("anything"));
  d.setBool("k", true);
  int asideCount = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
    if (entry.path().filename().string().starts_with("defaults.json.unreadable-")) {
      ++asideCount;
      EXPECT_EQ(bv::readFile(entry.path()), "{not json");
    }
  }
  EXPECT_EQ(asideCount, 1);
}

TEST_F(DefaultsTest, AValueThatCannotBeSavedHoldsForTheRunAndTheFailureIsLogged) {
  // A file where the settings folder should be: nothing can be written.
  std::ofstream(dir.path() / "Brivanta") << "";
  // Construction succeeds even though the folder cannot be made. The log capture starts after it,
  // so only the failed save is counted.
  Defaults d(file());
  bv::test::CapturedLog captured;
  d.setBool("k", true);
  EXPECT_EQ(d.boolean("k"), true);
  const auto logged = captured.messages(bv::log::domain::settings);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("cannot save the settings: ")) << logged[0];
  EXPECT_TRUE(logged[0].ends_with("; the change holds only until the app quits")) << logged[0];
}

TEST_F(DefaultsTest, ObserversHearChangesOnTheMainQueueUntilDropped) {
  bv::ManualMainQueue queue;
  Defaults d(file(), &queue);
  int calls = 0;
  auto observation = d.observe("k", [&] { ++calls; });
  d.setBool("k", true);
  // Setting an unchanged value sends no notice, and neither does a change to another key; notices
  // reach the callback only when the queue is drained.
  d.setBool("k", true);  // unchanged: no notice
  d.setBool("other", true);
  EXPECT_EQ(calls, 0);
  queue.drain();
  EXPECT_EQ(calls, 1);
  d.remove("k");
  // Dropping the observation before draining means the notice queued by remove is never delivered.
  observation.reset();
  queue.drain();
  EXPECT_EQ(calls, 1);
}
