/*
 * Checks the URL helpers. Form bodies and query strings escape everything but unreserved
 * characters, and query items keep their order and their empty slots and read back to what was
 * written. Paths escape only what a path cannot hold, and addresses lose their fragment or query.
 */
#include "app/model/app/url_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "app/model/web/web_address.h"

namespace bv {
namespace {

TEST(UrlEncodingTest, FormFieldsKeepOnlyUnreservedCharacters) {
  // The space, &, =, + and / are percent-escaped, while hyphen, dot, underscore, tilde, letters
  // and digits pass through. The é goes out as its two UTF-8 bytes.
  EXPECT_EQ(formEncoded({{"code", "a b&c=d+e/f"}, {"code_verifier", "-._~AZaz09"}, {"state", "é"}}),
            "code=a%20b%26c%3Dd%2Be%2Ff&code_verifier=-._~AZaz09&state=%C3%A9");
  EXPECT_EQ(formEncoded({}), "");
}

TEST(UrlEncodingTest, QueryItemsAreSeparatedByPositionEvenWhenEmpty) {
  struct Case {
    std::vector<QueryItem> items;
    std::string encoded;
  };
  // A name with no value is written bare, an empty value keeps its = sign, and an empty name still
  // takes its slot, so two leading empty items give &&b=1.
  const Case cases[] = {
      {{{"ask", "50%?"}, {"flag", std::nullopt}}, "ask=50%25%3F&flag"},
      // A quick capture's text cannot add an item or end the query.
      {{{"ask", "Note: a&b=c#d+e"}}, "ask=Note%3A%20a%26b%3Dc%23d%2Be"},
      {{{"", std::nullopt}, {"a", std::nullopt}}, "&a"},
      {{{"", std::nullopt}, {"", std::nullopt}, {"b", "1"}}, "&&b=1"},
      {{{"a", std::nullopt}, {"", std::nullopt}}, "a&"},
      {{{"", ""}, {"a", "1"}}, "=&a=1"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeQueryItems(c.items), c.encoded);
    // What is read back is what was written.
    if (!c.items.empty()) {
      EXPECT_EQ(queryItems(c.encoded), c.items) << c.encoded;
    }
  }
}

TEST(UrlEncodingTest, PathsEncodeWhatAPathCannotHold) {
  EXPECT_EQ(encodePath("/w/acme/agent/runs/r-1"), "/w/acme/agent/runs/r-1");
  // The % itself becomes %25, so an already escaped %2F turns into %252F and not a slash.
  EXPECT_EQ(encodePath("/w/ac me/a?b#c%2F"), "/w/ac%20me/a%3Fb%23c%252F");
  EXPECT_EQ(encodePath("/w/a:b@c!$&'()*+,;="), "/w/a:b@c!$&'()*+,;=");
}

TEST(UrlEncodingTest, AddressesDropFragmentsAndQueries) {
  EXPECT_EQ(withoutFragment("https://b.example/w/acme?x=1#part"), "https://b.example/w/acme?x=1");
  EXPECT_EQ(withoutQueryAndFragment("https://b.example/w/acme?x=1#part"), "https://b.example/w/acme");
  // A # before any ? ends the address there, so the ?x after it is fragment text, not a query.
  EXPECT_EQ(withoutQueryAndFragment("https://b.example/w/acme#part?x"), "https://b.example/w/acme");
  EXPECT_EQ(withoutFragment("not an address#x"), "not an address#x");
}

}  // namespace
}  // namespace bv
