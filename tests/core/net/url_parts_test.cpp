/*
 * Checks splitURL's eight parts, which keep an absent part (nullopt) apart from an empty one, the
 * text it refuses, and query decoding.
 */
#include "core/net/url_parts.h"

#include <gtest/gtest.h>

using bv::splitURL;
using bv::URLParts;

TEST(URLParts, KeepsAbsentAndEmptyPartsApart) {
  const auto full = splitURL("https://u:p@host.example:8443/a/b?q=1#frag");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (URLParts{"https", "u", "p", "host.example", "8443", "/a/b", "q=1", "frag"}));

  // A bare colon, ? and # give an empty port, query and fragment; with no userinfo, the user and
  // password are absent.
  const auto emptyParts = splitURL("https://host:?#");
  ASSERT_TRUE(emptyParts);
  EXPECT_EQ(*emptyParts, (URLParts{"https", std::nullopt, std::nullopt, "host", "", "", "", ""}));

  const auto relative = splitURL("/only/a/path");
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, (URLParts{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/only/a/path",
                                 std::nullopt, std::nullopt}));
  EXPECT_EQ(splitURL("https://h/p?q#f")->withoutQueryAndFragment(), "https://h/p");
}

TEST(URLParts, RefusesTextOutsideTheGrammar) {
  // Refused: a scheme that starts with a digit, an unclosed bracket, a space, a port with a
  // letter, a bad percent escape, and raw bytes above ASCII.
  for (const char* text : {"1https://host", "https://[::1", "https://host/a b", "https://host:8x/", "https://h/%zz",
                           "https://h/\xC3\xA9"}) {
    EXPECT_FALSE(splitURL(text)) << text;
  }
}

TEST(URLParts, QueryItemsDecodeNamesAndValues) {
  // A + stays +, not a space; a name with no = has no value, unlike state= with its empty one.
  const auto items = bv::queryItems("code=a%2Fb&state=&flag&plus=a+b");
  ASSERT_TRUE(items);
  EXPECT_EQ(*items,
            (std::vector<bv::QueryItem>{{"code", "a/b"}, {"state", ""}, {"flag", std::nullopt}, {"plus", "a+b"}}));
  // %4 is cut short, so the whole query is refused.
  EXPECT_FALSE(bv::queryItems("a=%4"));
  EXPECT_EQ(bv::percentDecode("%41%42"), "AB");
}
