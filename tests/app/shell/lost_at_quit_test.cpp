// What quitting names of a kept list: its title says whether anything is
// lost, and nothing is posted when the next start shows what this one did.

#include "app/shell/lost_at_quit.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

const KeptListWords kWords{"the quick capture outbox", "quick capture", "quick captures"};

TEST(LostAtQuit, TheTitleSaysWhetherAnythingIsLost) {
  const struct {
    const char* when;
    KeptUnsaved unsaved;
    std::optional<std::string> title;
  } cases[] = {
      {"all saved", {}, std::nullopt},
      {"a capture lost", {{"call Anna"}, {}}, "Quick captures not saved"},
      {"a removal not saved", {{}, {"buy milk"}}, "Quick captures not removed"},
      {"both", {{"call Anna"}, {"buy milk"}}, "Quick captures not saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    const auto request = lostAtQuitNotification(kWords, c.unsaved, "quick-capture-unsaved");
    ASSERT_EQ(request.has_value(), c.title.has_value());
    if (!request) continue;
    EXPECT_EQ(request->title, *c.title);
    EXPECT_EQ(request->identifier, "quick-capture-unsaved");
    EXPECT_EQ(request->body, kept_texts::lostAtQuit(kWords, c.unsaved));
  }
}

}  // namespace
}  // namespace bv
