/*
 * Tests the JSON form of ClaimCapture and the capture vocabulary. A capture writes exactly its
 * three text members and decodes back to an equal value. Each member must be present, non-null
 * text. Capture kinds and purposes convert only from their exact raw strings, both through the
 * raw-value functions and through the JSON codec.
 */
#include "api/records/claim_capture.h"

#include <gtest/gtest.h>

#include "core/json/codec.h"

using namespace bv;

TEST(ClaimCapture, WritesExactlyItsThreeMembersAndReadsThemBack) {
  const ClaimCapture capture{"run_1", "ir_2", "grant_3"};
  const std::string text = json::write(encode(capture));
  // The writer emits keys in sorted order, not in member order, so the expected text is fixed.
  EXPECT_EQ(text, R"({"captureGrantId":"grant_3","inputRequestId":"ir_2","runId":"run_1"})");
  EXPECT_EQ(json::decodeText(text, decodeClaimCapture), capture);
}

TEST(ClaimCapture, EveryMemberIsRequiredText) {
  struct Case {
    const char* text;
    json::DecodeError::Kind kind;
  };
  // One case per failure kind: a missing key gives keyNotFound, null gives valueNotFound, and a
  // number where text is needed gives typeMismatch.
  for (const auto& c : {
           Case{R"({"runId":"r","inputRequestId":"i"})", json::DecodeError::Kind::keyNotFound},
           Case{R"({"runId":"r","inputRequestId":"i","captureGrantId":null})", json::DecodeError::Kind::valueNotFound},
           Case{R"({"runId":"r","inputRequestId":7,"captureGrantId":"g"})", json::DecodeError::Kind::typeMismatch},
       }) {
    try {
      json::decodeText(c.text, decodeClaimCapture);
      // ADD_FAILURE records the error but lets the loop try the remaining cases.
      ADD_FAILURE() << "decoded " << c.text;
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.text;
    }
  }
}

TEST(CaptureVocabulary, RawValuesAreExact) {
  EXPECT_EQ(captureKindFromRawValue("chrome_tab"), CaptureKind::chromeTab);
  EXPECT_EQ(captureKindFromRawValue("mac_screen"), CaptureKind::macScreen);
  EXPECT_EQ(captureKindFromRawValue("mac_file"), CaptureKind::macFile);
  EXPECT_EQ(capturePurposeFromRawValue("weekly_review.metrics"), CapturePurpose::weeklyReviewMetrics);
  // Matching is byte-exact, so a different case, a trailing space, the camel-case form and the
  // empty string all give an empty optional.
  for (const char* text : {"Chrome_tab", "chrome_tab ", "chromeTab", ""}) {
    EXPECT_FALSE(captureKindFromRawValue(text)) << text;
  }
  EXPECT_FALSE(capturePurposeFromRawValue("weekly_review.draft"));

  EXPECT_EQ(json::write(encode(CaptureKind::macFile)), R"("mac_file")");
  EXPECT_EQ(json::write(encode(CapturePurpose::weeklyReviewMetrics)), R"("weekly_review.metrics")");
  EXPECT_EQ(json::decodeText(R"("mac_screen")", decodeCaptureKind), CaptureKind::macScreen);
  // The codec applies the same exact matching, so an unknown string becomes a DecodeError.
  EXPECT_THROW(json::decodeText(R"("MAC_SCREEN")", decodeCaptureKind), json::DecodeError);
  EXPECT_THROW(json::decodeText(R"("weekly_review")", decodeCapturePurpose), json::DecodeError);
}
