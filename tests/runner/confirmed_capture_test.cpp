/*
 * Tests that a confirmed capture's document binding is a sha256 digest over only the tab id, frame
 * id and document id joined by "|", and that a local source has none. It also checks the text and
 * equality of capture rejections. fromTab starts from the shared valid fixture and swaps in a tab
 * source with chosen ids.
 */
#include "runner/confirmed_capture.h"

#include <gtest/gtest.h>

#include "runner/capture_rejection.h"
#include "runner/confirmed_fixture.h"

namespace bv {
namespace {

ConfirmedCapture fromTab(std::int64_t tabId, std::int64_t frameId, std::string documentId) {
  ConfirmedCapture capture = test::confirmedCapture();
  // Origin, path and title stay fixed, so any change in the binding comes from the three ids.
  capture.source = CaptureSource::tab("https://a.example", "/", std::nullopt, tabId, frameId, std::move(documentId));
  return capture;
}

TEST(ConfirmedCaptureTest, DocumentBindingHashesTabFrameAndDocument) {
  // Digests of the texts "12|0|abc", "-7|0|" and "412|0|C0FFEE00C0FFEE00".
  EXPECT_EQ(fromTab(12, 0, "abc").documentBinding(),
            "sha256:ad0331253ea83d55512eb127a41718f8737dc63169ca584126f862f0111533bc");
  // A negative tab id and an empty document id still produce a binding.
  EXPECT_EQ(fromTab(-7, 0, "").documentBinding(),
            "sha256:8b0a83312cef5b8943d5152045e934754044c19cb9b1d4ab91b44a2ff6d862ef");
  EXPECT_EQ(test::confirmedCapture().documentBinding(),
            "sha256:989cc64fb770043c2e2406a590accd3b742e44b5078e62c1ae8ef726d7529141");
}

TEST(ConfirmedCaptureTest, DocumentBindingDependsOnlyOnTheDocument) {
  // Run id, the last field and the tab's origin all change below, yet the digest matches.
  ConfirmedCapture other = fromTab(12, 0, "abc");
  other.runId = "run_other";
  other.fields.pop_back();
  std::get<CaptureSource::Tab>(other.source.payload).origin = "https://b.example";
  EXPECT_EQ(other.documentBinding(), fromTab(12, 0, "abc").documentBinding());
  // The separators keep neighbouring ids apart.
  EXPECT_NE(fromTab(1, 20, "x").documentBinding(), fromTab(12, 0, "x").documentBinding());
  // Changing one character of the document id changes the digest.
  EXPECT_NE(fromTab(12, 0, "abc").documentBinding(), fromTab(12, 0, "abd").documentBinding());

  ConfirmedCapture local = test::confirmedCapture();
  local.source = CaptureSource::local(CaptureKind::macScreen, "Safari");
  // A local source has no tab, so there is no binding.
  EXPECT_EQ(local.documentBinding(), std::nullopt);
}

TEST(CaptureRejectionTest, PlainTextualForm) {
  const std::pair<CaptureRejection, std::string> cases[] = {
      {CaptureRejection::invalid({"fields", "fields[0].label"}), R"(invalid(fields: ["fields", "fields[0].label"]))"},
      {CaptureRejection::invalid({}), "invalid(fields: [])"},
      {CaptureRejection::tooManyMetrics(25), "tooManyMetrics(count: 25)"},
      {CaptureRejection::hashMismatch("ab", "c\"d"), R"(hashMismatch(expected: "ab", actual: "c\"d"))"},
      {CaptureRejection::grantExpired(), "grantExpired"},
  };
  // what() renders the kind followed by its named arguments. Strings are quoted with inner quotes
  // escaped, lists are shown in brackets, and an argument-free kind appears as its bare name.
  for (const auto& [rejection, text] : cases) EXPECT_EQ(std::string(rejection.what()), text);

  // Equality compares kind and arguments in order, so swapping expected and actual gives unequal
  // values.
  EXPECT_EQ(CaptureRejection::hashMismatch("a", "b"), CaptureRejection::hashMismatch("a", "b"));
  EXPECT_FALSE(CaptureRejection::hashMismatch("a", "b") == CaptureRejection::hashMismatch("b", "a"));
  EXPECT_FALSE(CaptureRejection::invalid({"fields"}) == CaptureRejection::invalid({"destinations"}));
}

}  // namespace
}  // namespace bv
