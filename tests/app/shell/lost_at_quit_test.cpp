// What quitting names of a kept list and of the quick capture panel: its
// title says whether anything is lost, an edit is named as the edit (the
// item itself comes back), a note typed and never saved is named, and
// a file still being read is named, and nothing is posted when the next
// start shows what this one did.

#include "app/shell/lost_at_quit.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// Words of the kept list, passed to every case, so the expected titles and bodies below show how
// the singular and plural item names and the list's name are used.
const KeptListWords kWords{"the evidence waiting for review", "item waiting for review", "items waiting for review"};

TEST(LostAtQuit, NamesWhatGoesAsTheNextStartShowsIt) {
  // Three byte sequences that wrap file names and notes and stand in for the apostrophe, so each
  // expected body below matches the produced text byte for byte.
  const std::string q = "\xE2\x80\x9C", p = "\xE2\x80\x9D", apostrophe = "\xE2\x80\x99";
  const struct {
    const char* when;
    KeptUnsaved unsaved;
    std::optional<std::string> note;
    std::optional<std::string> title;
    std::string body;
    // Files still being read when the app quits; defaulted to empty so the cases that don't need
    // it can leave it out.
    std::vector<std::string> unread = {};
  } cases[] = {
      {"all saved", {}, std::nullopt, std::nullopt, ""},
      {"an item lost",
       {{"a.csv"}, {}},
       std::nullopt,
       "Items waiting for review not saved",
       "1 item waiting for review couldn" + apostrophe + "t be saved to disk and is lost when Brivanta quits: " + q +
           "a.csv" + p + "."},
      {"an edit lost, the item kept",
       {{}, {}, {"beta.csv"}},
       std::nullopt,
       "Items waiting for review not saved",
       "The edits of " + q + "beta.csv" + p + " couldn" + apostrophe +
           "t be saved to disk and are lost when Brivanta quits; it comes back without them when Brivanta starts "
           "again."},
      {"a removal not saved",
       {{}, {"c.csv"}},
       std::nullopt,
       "Items waiting for review not removed",
       "1 item waiting for review couldn" + apostrophe +
           "t be removed from disk and will be back when Brivanta starts again: " + q + "c.csv" + p + "."},
      {"all three, in order",
       {{"a.csv"}, {"c.csv"}, {"beta.csv", "gamma.pdf"}},
       std::nullopt,
       "Items waiting for review not saved",
       "1 item waiting for review couldn" + apostrophe + "t be saved to disk and is lost when Brivanta quits: " + q +
           "a.csv" + p + ". The edits of " + q + "beta.csv" + p + ", " + q + "gamma.pdf" + p + " couldn" + apostrophe +
           "t be saved to disk and are lost when Brivanta quits; they come back without them when Brivanta starts "
           "again. 1 item waiting for review couldn" +
           apostrophe + "t be removed from disk and will be back when Brivanta starts again: " + q + "c.csv" + p + "."},
      {"only a note in the panel",
       {},
       "call Anna",
       "Note left in Quick Capture not saved",
       "The note left in Quick Capture was never saved and is lost when Brivanta quits: " + q + "call Anna" + p + "."},
      {"a note beside a removal",
       {{}, {"c.csv"}},
       "call Anna",
       "Items waiting for review not saved",
       "1 item waiting for review couldn" + apostrophe +
           "t be removed from disk and will be back when Brivanta starts again: " + q + "c.csv" + p +
           ". The note left in Quick Capture was never saved and is lost when Brivanta quits: " + q + "call Anna" + p +
           "."},
      {"a file still being read",
       {},
       std::nullopt,
       "Files handed in not kept",
       q + "week.csv" + p + " was still being read and isn" + apostrophe +
           "t kept: hand it in again once Brivanta has started.",
       {"week.csv"}},
      {"files still being read beside a removal",
       {{}, {"c.csv"}},
       std::nullopt,
       "Items waiting for review not saved",
       "1 item waiting for review couldn" + apostrophe +
           "t be removed from disk and will be back when Brivanta starts again: " + q + "c.csv" + p + ". " + q +
           "a.csv" + p + ", " + q + "Screen region" + p + " were still being read and aren" + apostrophe +
           "t kept: hand them in again once Brivanta has started.",
       {"a.csv", "Screen region"}},
  };
  // Cases run in order, each under its own trace name, so a failure names the situation. The
  // titles show the rule: with nothing lost there is no request at all; a removal alone gives the
  // "not removed" title, but beside anything else, a note included, the title becomes "not saved";
  // unread files alone get their own title.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    const auto request = lostAtQuitNotification(kWords, c.unsaved, "quick-capture-unsaved", c.note, c.unread);
    // A request exists exactly when a title is expected; on a mismatch the case stops here, before
    // any dereference of a missing request.
    ASSERT_EQ(request.has_value(), c.title.has_value());
    if (!request) continue;
    EXPECT_EQ(request->title, *c.title);
    // The identifier is the one passed in, unchanged, whatever the case.
    EXPECT_EQ(request->identifier, "quick-capture-unsaved");
    // Where several parts apply, the body joins them with ". " in a fixed order: lost items, then
    // lost edits, then removals not saved, then the note, then unread files. A single edited file
    // takes "it comes back", two take "they come back".
    EXPECT_EQ(request->body, c.body);
  }
}

// A long note is named by its first line's worth, never whole.
TEST(LostAtQuit, ALongNoteIsCut) {
  // A 500-character note is cut to its first 60 characters, followed by a three-byte sequence and
  // then the closing mark and the full stop.
  const std::string said = quit_texts::noteLeft(std::string(500, 'x'));
  EXPECT_EQ(said, "The note left in Quick Capture was never saved and is lost when Brivanta quits: \xE2\x80\x9C" +
                      std::string(60, 'x') + "\xE2\x80\xA6\xE2\x80\x9D.");
}

}  // namespace
}  // namespace bv
