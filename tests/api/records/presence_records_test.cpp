/*
 * Tests the presence records: the request's optional power block, the four availability words, and
 * the response's optional serverPaused flag and strict member types. Inputs are built with
 * withMember, and output is inspected through written and roundTrip from record_test_support, so
 * each check looks at single members of the written object.
 */
#include "api/records/presence_records.h"

#include <gtest/gtest.h>

#include "api/records/record_test_support.h"
#include "core/json/enum_table.h"

using namespace bv;
using namespace bv::recordtest;

// With power unset, only three members are written. Once set, the whole power object appears with
// all five fields, and both forms must round-trip.
TEST(PresenceRecords, PowerIsLeftOutWhenAbsentAndWrittenWholeWhenPresent) {
  PresenceRequest request{1, "0.1.0-r9", PresenceAvailability::busy, std::nullopt};
  EXPECT_EQ(json::write(encode(request)), R"({"appVersion":"0.1.0-r9","availability":"busy","protocolVersion":1})");
  EXPECT_EQ(roundTrip(request, decodePresenceRequest), request);

  request.power = DevicePowerState{false, 42, true, PowerThermal::serious, KeepAwakeMode::always};
  EXPECT_EQ(written(request).at("power"),
            json::parse(
                R"({"onAc":false,"batteryPercent":42,"lowPowerMode":true,"thermal":"serious","keepAwake":"always"})"));
  EXPECT_EQ(roundTrip(request, decodePresenceRequest), request);
}

TEST(PresenceRecords, AvailabilityIsOneOfFourLowerCaseWords) {
  const std::pair<const char*, PresenceAvailability> words[] = {{"available", PresenceAvailability::available},
                                                                {"busy", PresenceAvailability::busy},
                                                                {"paused", PresenceAvailability::paused},
                                                                {"sleeping", PresenceAvailability::sleeping}};
  // Each word decodes to its availability and is written back unchanged.
  for (const auto& [text, availability] : words) {
    const PresenceRequest request =
        json::decodeText(withMember(R"({"protocolVersion":1,"appVersion":"v"})", "availability", json::Value(text)),
                         decodePresenceRequest);
    EXPECT_EQ(request.availability, availability) << text;
    EXPECT_EQ(written(request).at("availability"), json::Value(text));
  }
  // Capitalised, unknown or empty text has no entry in the raw-value table, so it maps to no
  // availability.
  for (const char* text : {"Available", "AVAILABLE", "away", ""}) {
    EXPECT_FALSE(fromRawValue(text, kPresenceAvailabilityRawValues)) << text;
  }
}

// A missing or a null serverPaused both decode as nullopt, and nothing is written for it. false is
// kept as a value and written, so it stays distinct from absent. The unknown "motd" is ignored.
TEST(PresenceRecords, ServerPausedIsAbsentWhenMissingOrNull) {
  struct Case {
    const char* text;
    std::optional<bool> serverPaused;
  };
  for (const auto& c : {
           Case{R"({"serverTime":"t","minProtocolVersion":1})", std::nullopt},
           Case{R"({"serverTime":"t","minProtocolVersion":1,"serverPaused":null})", std::nullopt},
           Case{R"({"serverTime":"t","minProtocolVersion":1,"serverPaused":false})", false},
           Case{R"({"serverTime":"t","minProtocolVersion":1,"serverPaused":true,"motd":"hi"})", true},
       }) {
    const PresenceResponse response = json::decodeText(c.text, decodePresenceResponse);
    EXPECT_EQ(response, (PresenceResponse{"t", 1, c.serverPaused})) << c.text;
    EXPECT_EQ(written(response).contains("serverPaused"), c.serverPaused.has_value());
  }
}

// serverPaused must be a JSON boolean, so a string or number gives typeMismatch.
// minProtocolVersion must be whole, so 1.5 gives dataCorrupted. A missing serverTime reports an
// empty path because the failure is at the top-level object.
TEST(PresenceRecords, ResponseDecodingIsStrict) {
  struct Case {
    const char* text;
    json::DecodeError::Kind kind;
    const char* where;
  };
  for (const auto& c : {
           Case{R"({"serverTime":"t","minProtocolVersion":1,"serverPaused":"true"})",
                json::DecodeError::Kind::typeMismatch, "serverPaused"},
           Case{R"({"serverTime":"t","minProtocolVersion":1,"serverPaused":1})", json::DecodeError::Kind::typeMismatch,
                "serverPaused"},
           Case{R"({"serverTime":"t","minProtocolVersion":1.5})", json::DecodeError::Kind::dataCorrupted,
                "minProtocolVersion"},
           Case{R"({"minProtocolVersion":1})", json::DecodeError::Kind::keyNotFound, ""},
       }) {
    const auto error = decodeFailure(c.text, decodePresenceResponse);
    EXPECT_EQ(error.kind(), c.kind) << c.text;
    EXPECT_EQ(where(error), c.where) << c.text;
  }
}
