/*
 * Tests the pairing records. It checks the pair-exchange request written with the app and protocol
 * version constants and the device tokens read from the server's answer. It also checks that the
 * token type must be exactly "DPoP" and covers the refresh and push-token bodies. Helpers from
 * record_test_support derive variants of kTokens with one member removed or replaced, then capture
 * the DecodeError that results.
 */
#include "api/records/pairing_records.h"

#include <gtest/gtest.h>

#include "api/records/brivanta_version.h"
#include "api/records/record_test_support.h"
#include "core/json/enum_table.h"

using namespace bv;
using namespace bv::recordtest;

namespace {

// "issuedBy" has no counterpart among the seven members DeviceTokens is built from below, so
// decoding this text also shows that unknown members are ignored.
constexpr std::string_view kTokens =
    R"({"deviceId":"dev_1","workspaceId":"ws_1","workspaceSlug":"acme","accessToken":"at","accessTokenExpiresAt":"2025-01-01T00:00:00Z","refreshToken":"rt","tokenType":"DPoP","issuedBy":"server"})";

}  // namespace

TEST(PairingRecords, PairExchangeCarriesAllSixMembersWithTheVersionConstants) {
  const PairExchangeRequest request{
      "code_1", "verifier", "state_1", "Studio", std::string(BrivantaVersion::app), BrivantaVersion::protocolVersion};
  // The expected text pins the written values of both version constants, so changing either
  // constant means updating this string.
  EXPECT_EQ(
      json::write(encode(request)),
      R"({"appVersion":"0.1.0-r9","code":"code_1","codeVerifier":"verifier","deviceName":"Studio","protocolVersion":1,"state":"state_1"})");
  EXPECT_EQ(roundTrip(request, decodePairExchangeRequest), request);
}

TEST(PairingRecords, DeviceTokensReadTheServersAnswerAndIgnoreExtraMembers) {
  const DeviceTokens tokens = json::decodeText(kTokens, decodeDeviceTokens);
  EXPECT_EQ(tokens, (DeviceTokens{"dev_1", "ws_1", "acme", "at", "2025-01-01T00:00:00Z", "rt", TokenType::dpop}));
  EXPECT_EQ(roundTrip(tokens, decodeDeviceTokens), tokens);
  // The token type is written back as "DPoP", keeping the server's mixed case.
  EXPECT_EQ(written(tokens).at("tokenType"), json::Value("DPoP"));
}

TEST(PairingRecords, DeviceTokensLackingAnyMemberDoNotDecode) {
  // Removing any one of the seven members fails with keyNotFound, and the detail is that member's
  // name.
  for (const char* member : {"deviceId", "workspaceId", "workspaceSlug", "accessToken", "accessTokenExpiresAt",
                             "refreshToken", "tokenType"}) {
    const auto error = decodeFailure(withoutMember(kTokens, member), decodeDeviceTokens);
    EXPECT_EQ(error.kind(), json::DecodeError::Kind::keyNotFound) << member;
    EXPECT_EQ(error.detail(), member);
  }
}

// Raw-value matching is exact, so other casings, "Bearer" or a leading space each fail as
// dataCorrupted at tokenType. A null accessToken gives valueNotFound, which is distinct from a
// missing key.
TEST(PairingRecords, TokenTypeIsExactlyDPoP) {
  for (const char* type : {"dpop", "DPOP", "Bearer", " DPoP"}) {
    const auto error = decodeFailure(withMember(kTokens, "tokenType", json::Value(type)), decodeDeviceTokens);
    EXPECT_EQ(error.kind(), json::DecodeError::Kind::dataCorrupted) << type;
    EXPECT_EQ(where(error), "tokenType");
  }
  const auto error = decodeFailure(withMember(kTokens, "accessToken", json::Value(nullptr)), decodeDeviceTokens);
  EXPECT_EQ(error.kind(), json::DecodeError::Kind::valueNotFound);
}

TEST(PairingRecords, RefreshAndPushTokenBodies) {
  const RefreshRequest refresh{"rt_2"};
  EXPECT_EQ(json::write(encode(refresh)), R"({"refreshToken":"rt_2"})");
  EXPECT_EQ(roundTrip(refresh, decodeRefreshRequest), refresh);

  // Only lower-case "production" and "development" are valid environments. Near spellings are
  // absent from the raw-value table and also make the decoder throw.
  const PushTokenRequest push{"ab12", PushTokenEnvironment::production};
  EXPECT_EQ(json::write(encode(push)), R"({"environment":"production","token":"ab12"})");
  EXPECT_EQ(json::decodeText(R"({"token":"x","environment":"development"})", decodePushTokenRequest).environment,
            PushTokenEnvironment::development);
  for (const char* text : {"Production", "prod", "sandbox"}) {
    EXPECT_FALSE(fromRawValue(text, kPushTokenEnvironmentRawValues)) << text;
    EXPECT_THROW(
        json::decodeText(withMember(R"({"token":"x"})", "environment", json::Value(text)), decodePushTokenRequest),
        json::DecodeError);
  }
}
