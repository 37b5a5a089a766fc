/*
 * Checks formPostPage, which turns a form-encoded POST into an HTML page. The page holds a form
 * that posts the same fields to the same URL and submits itself. The page's base URL is the target
 * with #submit appended. Each field is percent-decoded and then HTML-escaped, keeping its place in
 * the original order. A request that is not a POST, not form-encoded, not decodable, or not at a
 * URL with an authority gives no page.
 */
#include "app/model/web/form_post_page.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

WebRequest exchange(std::string body) {
  return WebRequest{
      .url = "http://127.0.0.1:3000/api/auth/desktop/web-session",
      .method = "POST",
      .headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "http://127.0.0.1:3000"}},
      .body = std::move(body)};
}

TEST(FormPostPageTest, TheFormPostsEachFieldDecodedAndEscapedFromTheTargetsOrigin) {
  // Worked values: %20 gives a space and %2B gives "+", so the code is "a b+c". %26 gives "&" and
  // a literal + gives a space, so the state is "s&t u". The quote and angle brackets in the
  // verifier come back as entities.
  const auto page = formPostPage(exchange("code=a%20b%2Bc&code_verifier=x%22%3E%3Cscript%3E&state=s%26t+u"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->baseURL, "http://127.0.0.1:3000/api/auth/desktop/web-session#submit");
  EXPECT_NE(
      page->html.find(
          R"(<form method="post" enctype="application/x-www-form-urlencoded" accept-charset="utf-8" action="http://127.0.0.1:3000/api/auth/desktop/web-session">)"),
      std::string::npos)
      << page->html;
  // In order, each value as the server must read it back.
  const auto code = page->html.find(R"(<input type="hidden" name="code" value="a b+c">)");
  const auto verifier =
      page->html.find(R"(<input type="hidden" name="code_verifier" value="x&quot;&gt;&lt;script&gt;">)");
  const auto state = page->html.find(R"(<input type="hidden" name="state" value="s&amp;t u">)");
  ASSERT_NE(code, std::string::npos) << page->html;
  ASSERT_NE(verifier, std::string::npos) << page->html;
  ASSERT_NE(state, std::string::npos) << page->html;
  EXPECT_LT(code, verifier);
  EXPECT_LT(verifier, state);
  // The first <script> in the page is the submitting one, so the script text decoded from the
  // verifier appears only escaped.
  EXPECT_EQ(page->html.find("<script>", 0), page->html.find("<script>document.forms[0].submit();</script>"));
}

TEST(FormPostPageTest, OnlyAFormPostMakesAPage) {
  auto get = exchange("code=a");
  get.method = "GET";
  auto json = exchange("{}");
  json.headers = {{"content-type", "application/json"}};
  auto undecodable = exchange("code=%zz");
  auto noAuthority = exchange("code=a");
  noAuthority.url = "about:blank";
  auto lowerCaseHeader = exchange("code=a");
  // The content-type name matches in any case, and a charset parameter after the media type is
  // accepted.
  lowerCaseHeader.headers = {{"content-type", "application/x-www-form-urlencoded; charset=utf-8"}};

  EXPECT_FALSE(formPostPage(get));
  EXPECT_FALSE(formPostPage(json));
  EXPECT_FALSE(formPostPage(undecodable));
  EXPECT_FALSE(formPostPage(noAuthority));
  EXPECT_TRUE(formPostPage(lowerCaseHeader));
}

}  // namespace
}  // namespace bv
