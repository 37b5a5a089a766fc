// What a kept list does when the disk refuses, before it is started, and at
// quit: a list of plain texts stands for the app's lists.
#include "core/kept/kept_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>

#include "core/files/atomic_write.h"
#include "core/files/read_file.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "support/fake_clock.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

const KeptListWords kWords{"the list of notes", "note", "notes"};

class KeptListTest : public testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "Brivanta" / "notes.json"; }

  std::unique_ptr<KeptList> open(SerialQueue::Start start = SerialQueue::Start::now) {
    KeptListFormat format{
        .domain = "test",
        .threadName = "test-kept",
        .words = kWords,
        .maxBytes = 1 << 20,
        .read =
            [](std::string_view bytes, std::vector<json::Value>&) {
              json::Value root = json::parse(bytes);
              if (!root.isArray()) throw std::runtime_error("not a list");
              return std::move(root.asArray());
            },
        .write = [](const json::Array& list) { return json::write(json::Value(list)); },
        // A disk that is full while the test says so.
        .save =
            [this](const std::filesystem::path& path, std::string_view bytes) {
              ++saves;
              if (full) throw FileError("disk full", path, std::make_error_code(std::errc::no_space_on_device));
              writeFileAtomically(path, bytes);
            },
        .locked = {},
        .item = [](const json::Value& element) -> std::optional<KeptItem> {
          if (!element.isString()) return std::nullopt;
          return KeptItem{element.asString(), element.asString()};
        },
    };
    return std::make_unique<KeptList>(
        queue, file(), std::move(format), [this](const json::Array& list) { shown = list.size(); }, clock, 0.05, start);
  }

  static KeptChange add(std::string text) {
    return {[text](json::Array& list) {
      if (std::find(list.begin(), list.end(), json::Value(text)) == list.end()) {
        list.insert(list.begin(), json::Value(text));
      }
    }};
  }
  static KeptChange remove(std::string text) {
    return {[text](json::Array& list) {
      std::erase_if(list, [&](const json::Value& v) { return v.isString() && v.asString() == text; });
    }};
  }
  std::vector<std::string> inFile() const {
    std::vector<std::string> out;
    const json::Value root = json::parse(readFile(file()));
    for (const auto& v : root.asArray()) out.push_back(v.asString());
    return out;
  }

  test::TempDir dir;
  ManualMainQueue queue;
  FakeClock clock;
  std::atomic<bool> full{false};
  std::atomic<int> saves{0};
  std::atomic<std::size_t> shown{0};
};

// The disk refuses: the change is shown, said, and named as what quitting
// would lose; it is tried again on its own after a wait that doubles, and
// once the disk takes it nothing is lost.
TEST_F(KeptListTest, ARefusedWriteIsRetriedOnItsOwnAndNamedAtQuit) {
  auto list = open();
  full = true;
  list->change(add("call Anna"));
  list->change(add("buy milk"));
  list->flush();
  EXPECT_EQ(shown, 2u);
  EXPECT_EQ(
      list->writeFailure().get(),
      "Notes couldn\xE2\x80\x99t be saved to disk: the disk is full. They stay here and are saved again shortly.");
  EXPECT_EQ(list->unsaved().lost, (std::vector<std::string>{"buy milk", "call Anna"}));
  EXPECT_EQ(kept_texts::lostAtQuit(kWords, list->unsaved()),
            "2 notes couldn\xE2\x80\x99t be saved to disk and are lost when Brivanta quits: \xE2\x80\x9C"
            "buy milk\xE2\x80\x9D, \xE2\x80\x9C"
            "call Anna\xE2\x80\x9D.");

  // The waits: 2 s, then 4 s, then 8 s.
  const auto triedAfter = [&](double seconds) {
    const int before = saves;
    queue.advance(seconds);
    list->flush();
    return saves - before;
  };
  EXPECT_EQ(triedAfter(KeptList::kFirstRetrySeconds - 0.5), 1) << "only the flush";
  EXPECT_EQ(triedAfter(0.5), 2) << "the retry and the flush";
  EXPECT_EQ(triedAfter(3.5), 1);
  EXPECT_EQ(triedAfter(0.5), 2);
  full = false;
  EXPECT_EQ(triedAfter(8), 1) << "the retry wrote it";
  EXPECT_FALSE(list->writeFailure().get());
  EXPECT_TRUE(list->unsaved().empty());
  EXPECT_FALSE(kept_texts::lostAtQuit(kWords, list->unsaved()));
  EXPECT_EQ(inFile(), (std::vector<std::string>{"buy milk", "call Anna"}));
  EXPECT_EQ(triedAfter(KeptList::kLastRetrySeconds), 0) << "nothing left to retry";
}

// What quitting names is what the next start shows unlike this one: an
// item never saved and then removed is nothing, a removal the file did not
// take comes back, and the same item again (turned away) is not lost.
TEST_F(KeptListTest, QuitNamesWhatTheNextStartShowsDifferently) {
  auto list = open();
  list->change(add("saved"));
  list->change(add("also saved"));
  list->flush();
  full = true;
  list->change(add("a"));
  list->change(add("b"));
  list->change(remove("a"));
  list->change(remove("saved"));
  list->change(add("also saved"));
  list->flush();
  EXPECT_EQ(list->unsaved(), (KeptUnsaved{{"b"}, {"saved"}}));
  EXPECT_EQ(kept_texts::lostAtQuit(kWords, list->unsaved()),
            "1 note couldn\xE2\x80\x99t be saved to disk and is lost when Brivanta quits: \xE2\x80\x9C"
            "b\xE2\x80\x9D. 1 note couldn\xE2\x80\x99t be removed from disk and will be back when Brivanta "
            "starts again: \xE2\x80\x9Csaved\xE2\x80\x9D.");
  full = false;
  list->flush();
  EXPECT_TRUE(list->unsaved().empty());
  EXPECT_EQ(inFile(), (std::vector<std::string>{"b", "also saved"}));
}

// What a refused write says matches what is listed: items shown but not
// saved stay here; removals the file did not take leave nothing here to stay.
TEST_F(KeptListTest, ARefusedWriteSaysWhatStaysAsTheListShowsIt) {
  auto list = open();
  list->change(add("call Anna"));
  list->change(add("buy milk"));
  list->flush();
  full = true;
  list->change(remove("call Anna"));
  list->change(remove("buy milk"));
  list->flush();
  EXPECT_EQ(shown, 0u);
  EXPECT_EQ(list->writeFailure().get(),
            "2 notes couldn\xE2\x80\x99t be removed from disk: the disk is full. They\xE2\x80\x99re no longer listed "
            "here, and are removed from disk shortly.");
  list->change(add("ring Bo"));
  list->flush();
  EXPECT_EQ(shown, 1u);
  EXPECT_EQ(
      list->writeFailure().get(),
      "Notes couldn\xE2\x80\x99t be saved to disk: the disk is full. They stay here and are saved again shortly.");
  full = false;
  list->flush();
  EXPECT_FALSE(list->writeFailure().get());
}

// A change an action waits for is in the file before the call returns, with
// what waited; refused, it is dropped (the action does not happen) while
// what waited before stays for the retry.
TEST_F(KeptListTest, AChangeBeforeAnActionIsWrittenOrDropped) {
  auto list = open();
  full = true;
  list->change(add("waiting"));
  list->flush();
  const auto refused = list->changeBeforeAction(add("mark"));
  ASSERT_TRUE(refused);
  EXPECT_THROW(std::rethrow_exception(refused), FileError);
  EXPECT_EQ(list->unsaved().lost, std::vector<std::string>{"waiting"}) << "the mark went with its action";
  EXPECT_TRUE(list->writeFailure().get()) << "what waited is still said";
  full = false;
  EXPECT_FALSE(list->changeBeforeAction(add("mark")));
  EXPECT_EQ(inFile(), (std::vector<std::string>{"mark", "waiting"}));
  EXPECT_TRUE(list->unsaved().empty());
  EXPECT_FALSE(list->writeFailure().get());

  // Alone, a refused mark leaves nothing to say but its own failure.
  full = true;
  EXPECT_TRUE(list->changeBeforeAction(remove("mark")));
  EXPECT_FALSE(list->writeFailure().get());
  EXPECT_TRUE(list->unsaved().empty());
}

// Changes made before the list is started are kept with what the file held.
TEST_F(KeptListTest, ChangesBeforeTheStartAreKeptWithTheFile) {
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file()) << R"(["from before"])";
  auto list = open(SerialQueue::Start::later);
  list->change(add("early"));
  EXPECT_EQ(saves, 0);
  list->start();
  list->flush();
  EXPECT_EQ(inFile(), (std::vector<std::string>{"early", "from before"}));
}

// A file this app did not write, or a folder at its place, is moved aside
// once, the user told where, and the list goes on from what this copy knew.
TEST_F(KeptListTest, AnUnusableFileIsMovedAsideAndTheListGoesOn) {
  auto list = open();
  list->change(add("kept"));
  list->flush();
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());
  list->change(add("next"));
  list->flush();
  EXPECT_EQ(inFile(), (std::vector<std::string>{"next", "kept"}));
  ASSERT_TRUE(list->movedAside().get());
  EXPECT_NE(list->movedAside().get()->find("The list of notes couldn\xE2\x80\x99t be read; it was kept in "),
            std::string::npos);
  EXPECT_FALSE(list->writeFailure().get());
}

// A file that goes bad while the list is in use is no empty list: when the
// list reads it again, what it showed is written in its place (the bad file
// kept aside, the user told), on a full disk as soon as the disk takes it,
// and the next change keeps it too.
TEST_F(KeptListTest, AFileGoneBadWhileInUseIsReplacedByWhatWasShown) {
  const auto spoiled = [&] { writeFileAtomically(file(), R"({"notes":)"); };
  const auto folder = [&] {
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());
  };
  const auto removed = [&] { std::filesystem::remove(file()); };
  const struct {
    const char* name;
    std::function<void()> spoil;
    bool aside;
    bool diskFull;
  } cases[] = {
      {"not a list", spoiled, true, false},
      {"a folder at its place", folder, true, false},
      {"removed", removed, false, false},
      {"not a list, the disk full", spoiled, true, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(file().parent_path());
    full = false;
    auto list = open();
    list->change(add("a"));
    list->change(add("b"));
    list->flush();
    c.spoil();
    full = c.diskFull;
    list->refresh();
    list->flush();
    EXPECT_EQ(shown, 2u) << c.name;
    std::size_t aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
      aside += entry.path().filename().string().starts_with("notes.unreadable-");
    }
    EXPECT_EQ(aside, c.aside ? 1u : 0u) << c.name;
    EXPECT_EQ(list->movedAside().get().has_value(), c.aside) << c.name;
    EXPECT_EQ(list->writeFailure().get().has_value(), c.diskFull) << c.name;
    full = false;
    list->change(add("c"));
    list->flush();
    EXPECT_EQ(inFile(), (std::vector<std::string>{"c", "b", "a"})) << c.name;
    EXPECT_TRUE(list->unsaved().empty()) << c.name;
  }
}

}  // namespace
}  // namespace bv
