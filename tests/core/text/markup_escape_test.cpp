#include "core/text/markup_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace bv::text {
namespace {

struct EscapeCase {
  std::string input;
  std::string quotesKept;     // a notification body
  std::string quotesEscaped;  // an HTML attribute value
};

TEST(MarkupEscape, TurnsMarkupCharactersIntoEntitiesAndQuotesOnlyWhenAsked) {
  const EscapeCase cases[] = {
      {"<b>Q&A</b> \"x\" 'y' · é", "&lt;b&gt;Q&amp;A&lt;/b&gt; \"x\" 'y' · é",
       "&lt;b&gt;Q&amp;A&lt;/b&gt; &quot;x&quot; &#39;y&#39; · é"},
      // An entity in the text is text, escaped again.
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"x\"><script>", "x\"&gt;&lt;script&gt;", "x&quot;&gt;&lt;script&gt;"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapedMarkup(c.input, MarkupQuotes::kept), c.quotesKept) << c.input;
    EXPECT_EQ(escapedMarkup(c.input, MarkupQuotes::escaped), c.quotesEscaped) << c.input;
  }
}

}  // namespace
}  // namespace bv::text
