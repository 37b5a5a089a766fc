/*
 * Exercises QuickCaptureOutbox through the OutboxTest fixture: how add trims, cuts and stamps a
 * capture, how entries are written to the JSON file and read back, and how loads handle entries,
 * files and non-files they cannot accept. Each test makes its changes and then calls
 * flushPendingWrites() before looking at the file, so every assertion on disk sees the settled
 * result. Reopening with open() shows what the next start would load. Entries that are refused go
 * to a refused file beside the outbox, whole unreadable files are moved aside under a name that
 * includes the fixture clock's time, and failed writes keep the change in memory and report it
 * through writeFailure() and unsaved().
 */
#include "quickcapture/quick_capture_outbox.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "core/files/read_file.h"
#include "core/json/codec.h"
#include "core/text/graphemes.h"
#include "core/text/trim.h"
#include "evidence/evidence_fakes.h"
#include "outbox_fixture.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using test::kNow;
using test::OutboxTest;
using test::texts;
using Kind = QuickCaptureKind;

TEST_F(OutboxTest, AddTrimsCutsAndStamps) {
  auto outbox = open();
  // A text made only of spaces, tabs and line breaks trims to nothing, so add returns no entry,
  // and even after a flush no file is created.
  EXPECT_FALSE(outbox->add(Kind::task, " \n\t \r\n", std::nullopt));
  outbox->flushPendingWrites();
  EXPECT_FALSE(std::filesystem::exists(file())) << "a blank text touches no file";

  // Leading and trailing white space is trimmed and the slug is kept as given; createdAt comes
  // from the fixture's fake clock, not from real time.
  const auto entry = outbox->add(Kind::note, "  Call Ana \n", std::string("acme"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->text, "Call Ana");
  EXPECT_EQ(entry->createdAt, "2026-03-01T09:15:00Z");
  // The id is 15 characters: the three-character prefix checked next, followed by twelve lowercase
  // hex digits, which find_first_not_of confirms from position 3.
  ASSERT_EQ(entry->id.size(), 15u);
  EXPECT_EQ(entry->id.substr(0, 3), "qc_");
  EXPECT_EQ(entry->id.find_first_not_of("0123456789abcdef", 3), std::string::npos);

  // 4001 characters of which each is a family emoji of several code points.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  std::string longText;
  for (int i = 0; i < 4001; ++i) longText += family;
  // 4001 characters, each made of several code points, are cut to 4000 whole characters, so the
  // byte length is exactly 4000 copies of the sequence: the cut counts characters and never splits
  // one.
  EXPECT_EQ(outbox->add(Kind::task, longText, std::nullopt)->text.size(), 4000 * family.size());
  outbox->flushPendingWrites();
  // New entries go to the front, so the first entry added now sits at index 1.
  EXPECT_EQ(outbox->entries().get().size(), 2u);
  EXPECT_EQ(outbox->entries().get()[1], *entry);

  // The mode is masked with 07777: the file must be owner read/write only (0600), and its folder
  // owner-only (0700).
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Concatenates n copies of unit; reserving first avoids repeated growth for the cases below, which
// run to thousands of copies.
std::string repeatedText(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Every text the outbox keeps, it reads back at the next start: the cut
// never leaves an entry the load refuses, whatever falls at it.
TEST_F(OutboxTest, WhatAddKeepsTheNextStartLoads) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string toned = "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD";           // waving hand, medium skin tone
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";            // DE
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";          // four letters
  const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";  // five letters
  const std::string acute = "\xCC\x81";
  const std::string nbsp = "\xC2\xA0";
  const std::string ideographicSpace = "\xE3\x80\x80";
  const std::string lineSeparator = "\xE2\x80\xA8";
  // Each case aims at the 4000-character cut or at the byte bound kMaxTextBytes: white space of
  // several kinds right at the cut, characters made of many code points, and text whose JSON
  // escaping makes it longer than its raw bytes (controls, quotes, backslashes).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"4000 characters", std::string(4000, 'a')},
      {"4001 characters", std::string(4001, 'a')},
      {"a space at the cut", std::string(3999, 'a') + " b"},
      {"spaces before the cut", std::string(3990, 'a') + std::string(20, ' ') + "b"},
      {"a line break at the cut", std::string(3999, 'a') + "\nb"},
      {"CR LF at the cut", std::string(3999, 'a') + "\r\nb"},
      {"a tab at the cut", std::string(3999, 'a') + "\tb"},
      {"NBSP at the cut", std::string(3999, 'a') + nbsp + "b"},
      {"an ideographic space at the cut", std::string(3999, 'a') + ideographicSpace + "b"},
      {"a line separator at the cut", std::string(3999, 'a') + lineSeparator + "b"},
      {"ZWJ families", repeatedText(family, 4001)},
      {"families and spaces", repeatedText(family + " ", 2001)},
      {"skin tones", repeatedText(toned, 4001)},
      {"flags", repeatedText(flag, 4001)},
      {"flags and spaces", repeatedText(flag + " ", 2001)},
      {"Hebrew words", repeatedText(hebrew + " ", 801)},
      {"Arabic words", repeatedText(arabic + " ", 667)},
      {"Arabic and digits", repeatedText(arabic + " 12 ", 450)},
      {"combining marks and spaces", repeatedText("e" + acute + " ", 2001)},
      {"heavy combining marks", repeatedText("a" + repeatedText(acute, 100), 4001)},
      {"one character longer than an entry", "a" + repeatedText(acute, QuickCaptureOutbox::kMaxTextBytes)},
      {"escapes past the byte bound", repeatedText("a" + repeatedText(acute, 63) + "\x01", 2001)},
      {"quotes and backslashes", repeatedText("\"\\", 2001)},
      {"NUL and controls", std::string("a\0b\x1b[1mc\x7f", 9)},
      {"a leading combining mark", "  " + acute + "x"},
      {"ill-formed UTF-8",
       "abc\xFF\xFE"
       "def"},
  };
  auto outbox = open();
  std::vector<std::pair<std::string, QuickCaptureEntry>> added;
  for (const auto& [name, text] : cases) {
    const auto entry = outbox->add(Kind::note, text, std::string("acme"));
    ASSERT_TRUE(entry) << name;
    // An entry is checked right after add, before any reload: it must already satisfy
    // isDocumentedEntry and stay within kMaxTextCharacters characters.
    EXPECT_TRUE(isDocumentedEntry(*entry)) << name;
    EXPECT_LE(text::graphemeCount(entry->text), QuickCaptureOutbox::kMaxTextCharacters) << name;
    added.emplace_back(name, *entry);
  }
  // A slug the file could not carry back is left out, not the entry.
  const auto slugless = outbox->add(Kind::task, "long slug", std::string(300, 's'));
  ASSERT_TRUE(slugless);
  EXPECT_FALSE(slugless->workspaceSlug);
  added.emplace_back("a slug too long", *slugless);
  outbox->flushPendingWrites();

  // On reload, each added entry must be found by id and be equal field by field, and the whole
  // list must match in order. Nothing may be refused or moved aside, and the file must stay within
  // kMaxFileBytes.
  auto reopened = open();
  const auto loaded = reopened->entries().get();
  for (const auto& [name, entry] : added) {
    const auto found = std::find_if(loaded.begin(), loaded.end(), [&](const auto& e) { return e.id == entry.id; });
    ASSERT_NE(found, loaded.end()) << name << " was refused at the next start";
    EXPECT_EQ(*found, entry) << name;
  }
  EXPECT_EQ(loaded, outbox->entries().get());
  EXPECT_FALSE(std::filesystem::exists(refusedFileName(file())));
  EXPECT_FALSE(reopened->movedAside().get());
  EXPECT_LE(readFile(file()).size(), QuickCaptureOutbox::kMaxFileBytes);

  // The cut ends where it says and keeps as many characters as it can.
  const auto text = [&](const std::string& name) {
    return std::find_if(added.begin(), added.end(), [&](const auto& a) { return a.first == name; })->second.text;
  };
  // A space at the cut is not kept as trailing white space: 3999 'a' + " b" cut at 4000 characters
  // ends in the space, and trimming leaves the 3999 'a's. CR LF behaves the same way.
  EXPECT_EQ(text("a space at the cut"), std::string(3999, 'a'));
  EXPECT_EQ(text("CR LF at the cut"), std::string(3999, 'a'));
  EXPECT_EQ(text("4000 characters"), std::string(4000, 'a'));
  EXPECT_EQ(text("4001 characters"), std::string(4000, 'a'));
  // Each unit is a flag and a space, two characters. 4000 characters are 2000 units and end in a
  // space, so trimming leaves 1999 units plus one more flag.
  EXPECT_EQ(text("flags and spaces"), repeatedText(flag + " ", 1999) + flag);
  // The leading spaces are trimmed even though a combining mark follows them, so the mark starts
  // the text instead of being dropped with the space before it.
  EXPECT_EQ(text("a leading combining mark"), acute + "x");
  // Each of the two ill-formed bytes is replaced by the same three-byte sequence, so the stored
  // text is well-formed UTF-8 and the load accepts it.
  EXPECT_EQ(text("ill-formed UTF-8"),
            "abc\xEF\xBF\xBD\xEF\xBF\xBD"
            "def");
}

// A full outbox of the longest entries add makes is no larger than the load
// reads.
TEST_F(OutboxTest, AFullOutboxOfTheLongestEntriesLoads) {
  auto outbox = open();
  // Each unit is one character of 64 code points plus a control byte that JSON escapes, and the
  // slug is kMaxSlugBytes control bytes, so the written entry is as large as this test can make it
  // through add.
  const std::string heavy = repeatedText("a" + repeatedText("\xCC\x81", 63) + "\x01", 2001);
  outbox->add(Kind::question, heavy, std::string(QuickCaptureOutbox::kMaxSlugBytes, '\x01'));
  outbox->flushPendingWrites();
  // A hundred of it, as a hundred adds would write them.
  const json::Value one = json::parse(readFile(file())).asArray()[0];
  json::Array full;
  for (std::size_t i = 0; i < QuickCaptureOutbox::kMaxEntries; ++i) {
    json::Object entry = one.asObject();
    entry["id"] = hexId(static_cast<int>(i));
    full.push_back(entry);
  }
  const std::string bytes = json::write(json::Value(full));
  EXPECT_LE(bytes.size(), QuickCaptureOutbox::kMaxFileBytes);
  writeRaw(bytes);
  EXPECT_EQ(open()->entries().get().size(), QuickCaptureOutbox::kMaxEntries);
}

TEST_F(OutboxTest, KeepsTheNewestHundred) {
  auto outbox = open();
  // After 101 adds, the newest comes first and the oldest, "n0", is dropped, so the list runs from
  // n100 down to n1.
  for (int i = 0; i < 101; ++i) outbox->add(Kind::task, "n" + std::to_string(i), std::nullopt);
  outbox->flushPendingWrites();
  const auto list = outbox->entries().get();
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().text, "n100");
  EXPECT_EQ(list.back().text, "n1");
  auto reopened = open();
  EXPECT_EQ(reopened->entries().get(), list);
}

// A file of more entries than the outbox holds loads its first hundred; the
// rest is kept in the refused file, once however often it is read, before
// the next change rewrites the file without them.
TEST_F(OutboxTest, LongFileLoadsItsFirstHundredAndKeepsTheRest) {
  std::string text = "[";
  // The file holds 150 entries with ids hexId(0) to hexId(149). The first 100 load, and 100 to 149
  // go to the refused file, whose first item is entry 100 re-serialised by json::write.
  for (int i = 0; i < 150; ++i) text += (i ? "," : "") + entryJSON(hexId(i));
  writeRaw(text + "]");
  auto outbox = open();
  ASSERT_EQ(outbox->entries().get().size(), 100u);
  EXPECT_EQ(readFile(file()), text + "]") << "loading never writes the outbox";
  const auto refused = refusedEntries();
  ASSERT_EQ(refused.size(), 50u);
  EXPECT_EQ(refused.front(), json::write(json::parse(entryJSON(hexId(100)))));
  EXPECT_TRUE(outbox->movedAside().get());
  // refresh reads the still-150-entry file again, and the refused file stays at 50, so a second
  // read does not duplicate them. remove of an id that matches nothing still leads to a save,
  // which writes only the 100 kept entries.
  outbox->refresh();
  outbox->remove("none");
  outbox->flushPendingWrites();
  EXPECT_EQ(json::parse(readFile(file())).asArray().size(), 100u);
  EXPECT_EQ(refusedEntries().size(), 50u);
}

// The app starts its outbox after the window's first frame: what is captured
// before waits for it, and the file's own entries stay.
TEST_F(OutboxTest, AnOutboxStartedLaterKeepsWhatWasAddedBeforeAndWhatTheFileHeld) {
  const std::string before = "[" + entryJSON(hexId(1)) + "]";
  writeRaw(before);
  // With Start::later, add works in memory, but no file is read or written until start();
  // kWaitSeconds is the lock wait the outbox uses by default.
  QuickCaptureOutbox outbox(queue, file(), clock, KeptFileLock::kWaitSeconds, SerialQueue::Start::later);
  ASSERT_TRUE(outbox.add(Kind::task, "typed before the start", std::nullopt));
  EXPECT_EQ(readFile(file()), before) << "nothing is read or written before start()";

  outbox.start();
  outbox.flushPendingWrites();
  // The capture added before start() goes in front of the entry the file already held, and both
  // are written, so unsaved() is empty afterwards.
  EXPECT_EQ(texts(outbox.entries().get()), (std::vector<std::string>{"typed before the start", "t"}));
  EXPECT_EQ(json::parse(readFile(file())).asArray().size(), 2u);
  EXPECT_TRUE(outbox.unsaved().empty());
}

TEST_F(OutboxTest, OneBadEntryDoesNotEmptyTheOutbox) {
  // The second entry has kind "idea" and the third has no createdAt. Both are dropped, while the
  // first and fourth still load, in their order.
  writeRaw("[" + entryJSON(hexId(1)) + "," + entryJSON(hexId(2), "idea") +
           R"(,{"id":"qc_c","kind":"task","text":"t"},)" + entryJSON(hexId(4)) + "]");
  auto outbox = open();
  const auto list = outbox->entries().get();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, hexId(1));
  EXPECT_EQ(list[1].id, hexId(4));
}

// Only entries of the form the outbox writes are loaded; the rest are kept
// in the refused file beside it, each once, and the user is told where.
TEST_F(OutboxTest, EntriesNotOfTheDocumentedFormAreKeptInTheRefusedFile) {
  // Builds an entry's JSON with id, kind, text and createdAt, then appends the extra fields raw;
  // values are pasted in unescaped, so each case must itself be valid JSON.
  const auto entry = [](const std::string& id, const std::string& text, const std::string& createdAt,
                        const std::string& extra = "") {
    return R"({"id":")" + id + R"(","kind":"note","text":")" + text + R"(","createdAt":")" + createdAt + "\"" + extra +
           "}";
  };
  const std::string good = "2026-03-01T09:15:00Z";
  // Each bad case breaks one rule. The id: path characters, uppercase hex, too short. The text:
  // empty, untrimmed, over 4000 characters, over kMaxTextBytes. createdAt: not a timestamp, an
  // impossible day, fractional seconds, an offset instead of Z. There is also a 201-byte slug, a
  // missing createdAt and an element that is not an object.
  const std::vector<std::string> bad = {
      entry("../x", "t", good),
      entry("qc_ABCDEF123456", "t", good),
      entry("qc_abc", "t", good),
      entry(hexId(1), "", good),
      entry(hexId(1), " padded ", good),
      entry(hexId(1), std::string(4001, 'x'), good),
      entry(hexId(1), std::string(QuickCaptureOutbox::kMaxTextBytes + 1, 'x'), good),
      entry(hexId(1), "t", "yesterday"),
      entry(hexId(1), "t", "2026-02-30T09:15:00Z"),
      entry(hexId(1), "t", "2026-03-01T09:15:00.5Z"),
      entry(hexId(1), "t", "2026-03-01T10:15:00+01:00"),
      entry(hexId(1), "t", good, R"(,"workspaceSlug":")" + std::string(201, 's') + "\""),
      R"({"id":"qc_c","kind":"task","text":"t"})",
      "42",
  };
  for (const auto& b : bad) {
    // Each round pairs a valid 4000-character entry, the longest text allowed, with one bad entry.
    // The valid neighbour must still load, and refusedEntries().back() must be the bad one,
    // re-serialised.
    writeRaw("[" + entry(hexId(7), std::string(4000, 'y'), good) + "," + b + "]");
    auto outbox = open();
    ASSERT_EQ(outbox->entries().get().size(), 1u) << b.substr(0, 120);
    EXPECT_EQ(outbox->entries().get()[0].id, hexId(7));
    EXPECT_EQ(refusedEntries().back(), json::write(json::parse(b))) << b.substr(0, 120);
    EXPECT_EQ(outbox->movedAside().get(),
              "1 entry of the quick capture outbox couldn\xE2\x80\x99t be read; it was kept in " +
                  refusedFileName(file()).string() + ".");
  }
  // The refused file grows across rounds, one item for each distinct bad entry, since each round's
  // file held a different one.
  EXPECT_EQ(refusedEntries().size(), bad.size());
  EXPECT_EQ(refusedFileName(file()).filename(), "quick-capture-outbox.refused.json");
  struct stat info {};
  ASSERT_EQ(::stat(refusedFileName(file()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The next save rewrites the outbox without a refused entry; it stays in
// the refused file, and a load that refuses it again does not add it twice.
TEST_F(OutboxTest, ARefusedEntrySurvivesTheNextSave) {
  // Kind "idea" makes this entry refused. The loop loads the same file twice, and the refused file
  // must still hold it once.
  const std::string bad = R"({"id":"qc_bad","kind":"idea","text":"keep me","createdAt":"2026-03-01T09:15:00Z"})";
  writeRaw("[" + entryJSON(hexId(1)) + "," + bad + "]");
  for (int load = 0; load < 2; ++load) {
    auto outbox = open();
    ASSERT_EQ(outbox->entries().get().size(), 1u);
    EXPECT_EQ(refusedEntries(), std::vector<std::string>{json::write(json::parse(bad))});
  }
  auto outbox = open();
  // The add saves the file with two entries, the good one and "new". The refused entry stays only
  // in the refused file, so the next open refuses nothing and movedAside is empty.
  outbox->add(Kind::task, "new", std::nullopt);
  outbox->flushPendingWrites();
  EXPECT_EQ(json::parse(readFile(file())).asArray().size(), 2u);
  EXPECT_EQ(refusedEntries(), std::vector<std::string>{json::write(json::parse(bad))});
  EXPECT_FALSE(open()->movedAside().get()) << "nothing refused at the next start";

  // A refused file the outbox cannot add to is set aside, not overwritten.
  std::ofstream(refusedFileName(file())) << "not a list";
  writeRaw("[" + bad + "]");
  EXPECT_TRUE(open()->entries().get().empty());
  EXPECT_EQ(refusedEntries(), std::vector<std::string>{json::write(json::parse(bad))});
  ASSERT_EQ(asideFiles().size(), 1u);
  EXPECT_EQ(readFile(asideFiles()[0]), "not a list");
}

// What stands at the file's place and is not a regular file is not read,
// neither hanging the load on it nor filling the memory from it; it is moved
// aside, so that the next save works.
TEST_F(OutboxTest, ANonFileAtTheOutboxPlaceIsMovedAside) {
  std::filesystem::create_directories(file().parent_path());
  // Binds a Unix socket at the path, which leaves a socket file there. The path must be shorter
  // than sun_path, because copy stops one short and the zero-initialised address keeps the
  // terminating NUL.
  const auto socketAt = [](const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  };
  // Each maker puts something other than a regular file at the outbox path: a FIFO, which a plain
  // read could block on; a socket; a link to an endless device; a link even to a valid outbox
  // file; and a folder with content in it.
  const std::vector<std::pair<std::string, std::function<void()>>> places = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
      {"socket", [&] { socketAt(file()); }},
      {"link to a device", [&] { std::filesystem::create_symlink("/dev/zero", file()); }},
      {"link to a file",
       [&] {
         const auto real = dir.path() / "real.json";
         std::ofstream(real) << "[" + entryJSON(hexId(3)) + "]";
         std::filesystem::create_symlink(real, file());
       }},
      {"folder",
       [&] {
         std::filesystem::create_directories(file() / "inside");
         std::ofstream(file() / "inside" / "note") << "mine";
       }},
  };
  // With atSave false, the non-file is there at the first load; with true, it appears after an
  // empty load, so the save path must handle it too. Either way the add saves without failure,
  // leaving one aside item whose path the user is told.
  for (const bool atSave : {false, true}) {
    for (const auto& [name, place] : places) {
      SCOPED_TRACE(name + (atSave ? " made after the load" : " found at the load"));
      std::filesystem::remove_all(file().parent_path());
      std::filesystem::create_directories(file().parent_path());
      if (!atSave) place();
      auto outbox = open();
      EXPECT_TRUE(outbox->entries().get().empty());
      if (atSave) place();
      outbox->add(Kind::task, "after", std::nullopt);
      outbox->flushPendingWrites();
      EXPECT_FALSE(outbox->writeFailure().get()) << *outbox->writeFailure().get();
      EXPECT_EQ(open()->entries().get().size(), 1u);
      ASSERT_EQ(asideFiles().size(), 1u);
      const auto aside = asideFiles()[0];
      EXPECT_EQ(outbox->movedAside().get(),
                "The quick capture outbox couldn\xE2\x80\x99t be read; it was kept in " + aside.string() + ".");
      // A folder is moved aside whole, with its contents intact.
      if (name == "folder") {
        EXPECT_EQ(readFile(aside / "inside" / "note"), "mine");
      }
    }
  }
}

// The outbox going bad while the app runs (another program writes over
// it) is no empty list: the panel opening reads it again and keeps it
// aside, the captures it showed take its place, and the next save keeps
// them.
TEST_F(OutboxTest, AnOutboxGoneBadWhileTheAppRunsKeepsWhatItShowed) {
  auto outbox = open();
  outbox->add(Kind::task, "call Anna", std::nullopt);
  outbox->add(Kind::note, "buy milk", std::nullopt);
  outbox->flushPendingWrites();
  // The file is overwritten behind the outbox's back with truncated JSON. refresh moves it aside
  // and keeps the two entries already shown instead of an empty list, and the next add saves all
  // three.
  writeRaw(R"([{"id":)");
  outbox->refresh();
  outbox->flushPendingWrites();
  EXPECT_EQ(texts(outbox->entries().get()), (std::vector<std::string>{"buy milk", "call Anna"}));
  ASSERT_EQ(asideFiles().size(), 1u);
  EXPECT_EQ(readFile(asideFiles()[0]), R"([{"id":)");
  EXPECT_TRUE(outbox->movedAside().get());
  outbox->add(Kind::task, "after", std::nullopt);
  outbox->flushPendingWrites();
  EXPECT_EQ(texts(open()->entries().get()), (std::vector<std::string>{"after", "buy milk", "call Anna"}));
}

TEST_F(OutboxTest, AFileLargerThanAnOutboxIsMovedAsideUnreadBeyondTheCap) {
  // Only one byte past kMaxFileBytes, even if it is all spaces, is moved aside without being
  // parsed, under the name built from the fixture's kNow.
  writeRaw(std::string(QuickCaptureOutbox::kMaxFileBytes + 1, ' '));
  auto outbox = open();
  EXPECT_TRUE(outbox->entries().get().empty());
  EXPECT_TRUE(std::filesystem::exists(asideFileName(file(), kNow)));
}

TEST_F(OutboxTest, UnreadableFileIsMovedAsideNotOverwritten) {
  // The two unreadable forms are text that is not JSON and a JSON object instead of an array. A
  // later add writes a fresh file and leaves the aside copy as it was. Removing the aside copy
  // lets the next round expect the same name.
  for (const std::string content : {"not json at all", R"({"id":"qc_a"})"}) {
    writeRaw(content);
    auto outbox = open();
    EXPECT_TRUE(outbox->entries().get().empty());
    const auto aside = asideFileName(file(), kNow);
    EXPECT_EQ(aside.filename(), "quick-capture-outbox.unreadable-20260301T091500Z.json");
    EXPECT_EQ(readFile(aside), content);
    outbox->add(Kind::task, "fresh", std::nullopt);
    outbox->flushPendingWrites();
    EXPECT_EQ(readFile(aside), content);
    EXPECT_EQ(outbox->entries().get().size(), 1u);
    EXPECT_EQ(outbox->movedAside().get(),
              "The quick capture outbox couldn\xE2\x80\x99t be read; it was kept in " + aside.string() + ".");
    std::filesystem::remove(aside);
  }
  // Moved aside in the same second again: the earlier one is not replaced.
  writeRaw("first");
  open();
  writeRaw("second");
  open();
  EXPECT_EQ(readFile(asideFileName(file(), kNow)), "first");
  EXPECT_EQ(readFile(file().parent_path() / "quick-capture-outbox.unreadable-20260301T091500Z-2.json"), "second");
}

TEST_F(OutboxTest, FileFormAndFilters) {
  auto outbox = open();
  outbox->add(Kind::question, "Why?", std::nullopt);
  outbox->add(Kind::task, "A", std::string("acme"));
  outbox->add(Kind::note, "B", std::string("other"));
  outbox->flushPendingWrites();
  // The oldest entry is last in the file. An entry with no slug has no workspaceSlug key at all,
  // and the kind is written as its name.
  const auto parsed = json::parse(readFile(file()));
  ASSERT_EQ(parsed.asArray().size(), 3u);
  EXPECT_FALSE(json::Node(parsed.asArray()[2]).has("workspaceSlug"));
  EXPECT_EQ(json::Node(parsed.asArray()[2])["kind"].string(), "question");

  // A slug gives that workspace's entries plus those without a slug, newest first ("Why?" has
  // none); nullopt gives every entry.
  EXPECT_EQ(texts(outbox->entriesForWorkspace(std::string("acme"))), (std::vector<std::string>{"A", "Why?"}));
  EXPECT_EQ(texts(outbox->entriesForWorkspace(std::nullopt)), (std::vector<std::string>{"B", "A", "Why?"}));

  const std::string before = readFile(file());
  // Removing an unknown id leaves the file byte for byte as it was.
  outbox->remove("qc_000000000000");
  outbox->flushPendingWrites();
  EXPECT_EQ(readFile(file()), before);
  outbox->remove(outbox->entries().get()[1].id);
  outbox->flushPendingWrites();
  EXPECT_EQ(texts(outbox->entries().get()), (std::vector<std::string>{"B", "Why?"}));
  outbox->clear();
  outbox->flushPendingWrites();
  // clear writes an empty array; it does not delete the file.
  EXPECT_EQ(readFile(file()), "[]");
}

// Removals and clears the file does not take are shown done, retried, and
// at quit named as the next start shows them: back if the file holds them,
// nothing if it never did; never as lost.
TEST_F(OutboxTest, RefusedRemovalsAndClearsAreNamedAsComingBack) {
  // A 0.05-second lock wait, so saves blocked by the held lock fail quickly.
  QuickCaptureOutbox outbox(queue, file(), clock, 0.05);
  const auto a = outbox.add(Kind::task, "call Anna", std::nullopt);
  outbox.add(Kind::note, "buy milk", std::nullopt);
  outbox.flushPendingWrites();
  {
    // Another copy holds the file: no change of this one's is taken.
    const KeptFileLock other(file());
    outbox.add(Kind::task, "never saved", std::nullopt);
    // Both changes are refused on disk but shown as done in the list. unsaved() then names the
    // never-written add as lost, and the removed entry as one the file still holds.
    outbox.remove(a->id);
    outbox.flushPendingWrites();
    EXPECT_EQ(texts(outbox.entries().get()), (std::vector<std::string>{"never saved", "buy milk"}));
    EXPECT_EQ(outbox.unsaved(), (KeptUnsaved{{"never saved"}, {"call Anna"}}));
    // Clearing drops the never-written capture from unsaved() altogether, since the file never
    // held it. Both entries the file holds are now named as coming back.
    outbox.clear();
    outbox.flushPendingWrites();
    EXPECT_TRUE(outbox.entries().get().empty());
    EXPECT_EQ(outbox.unsaved(), (KeptUnsaved{{}, {"buy milk", "call Anna"}}));
    EXPECT_EQ(kept_texts::lostAtQuit(QuickCaptureOutbox::words(), outbox.unsaved()),
              "2 quick captures couldn\xE2\x80\x99t be removed from disk and will be back when Brivanta starts "
              "again: \xE2\x80\x9C"
              "buy milk\xE2\x80\x9D, \xE2\x80\x9C"
              "call Anna\xE2\x80\x9D.");
  }
  // Advancing the fake queue by kFirstRetrySeconds runs the retry. With the lock released, it
  // writes the clear, so nothing stays unsaved and a fresh open is empty.
  queue.advance(KeptList::kFirstRetrySeconds);
  outbox.flushPendingWrites();
  EXPECT_TRUE(outbox.unsaved().empty());
  EXPECT_TRUE(open()->entries().get().empty());
}

TEST_F(OutboxTest, WriteFailureIsReportedAndClearedByTheNextGoodWrite) {
  // The outbox's folder is a plain file, so no write can work.
  std::ofstream(dir.path() / "blocker") << "x";
  // The path lies under a regular file, so the folder cannot be made and every write of this
  // outbox fails.
  QuickCaptureOutbox outbox(queue, dir.path() / "blocker" / "outbox.json", clock);
  outbox.add(Kind::task, "kept", std::nullopt);
  outbox.flushPendingWrites();
  EXPECT_EQ(outbox.entries().get().size(), 1u) << "the list keeps the change";
  const auto failure = outbox.writeFailure().get();
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("couldn\xE2\x80\x99t be saved"), std::string::npos) << *failure;
  // The failure message must not quote the capture's text.
  EXPECT_EQ(failure->find("kept"), std::string::npos) << "the capture's text is not in the message";

  // An outbox at the fixture's own path writes normally and reports no failure.
  auto good = open();
  good->add(Kind::task, "x", std::nullopt);
  good->flushPendingWrites();
  EXPECT_FALSE(good->writeFailure().get());
}

}  // namespace
}  // namespace bv
