/*
 * Tests DPoP proof building: how htu is cut from an address, the exact bytes of the header and
 * claims, the uniqueness of jti, and whether a jose-based verifier accepts a proof for its own
 * request and rejects it for any other. Each proof is split at its dots and each part is
 * base64url-decoded, so the JSON can be compared as text or parsed. Every test shares the one key
 * from testKey. Times enter as Date values built from whole seconds by at.
 */
#include "api/identity/dpop.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/crypto/base64.h"
#include "core/crypto/sha256.h"
#include "core/crypto/uuid.h"
#include "core/json/codec.h"
#include "node_tool.h"

using namespace bv;
using namespace std::chrono_literals;

namespace {

// Generated once on first use and then reused, so every proof here carries the same public key.
// That is why the headers of two proofs compare equal.
const DeviceKey& testKey() {
  static const DeviceKey key = DeviceKey::generate();
  return key;
}

// Splits at every dot, so "a.b.c" gives three parts, text with no dot gives one, and two dots in a
// row give an empty part. A malformed proof therefore shows up as a wrong part count rather than a
// crash.
std::vector<std::string> splitParts(const std::string& proof) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot; (dot = proof.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(proof.substr(start, dot - start));
  }
  parts.push_back(proof.substr(start));
  return parts;
}

// A part that fails to decode records a failure and yields an empty string, so the caller keeps
// going and fails on its own comparison.
std::string decodedPart(const std::string& part) {
  auto bytes = base64urlDecode(part);
  EXPECT_TRUE(bytes) << part;
  return bytes.value_or("");
}

Date at(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

// The "jti" of a new proof.
std::string freshId() {
  // The claims are the second part, and jti is read from them as a string.
  const std::string proof = DPoP::proof(testKey(), "GET", "https://h/x", std::nullopt, at(5));
  return json::parse(decodedPart(splitParts(proof)[1])).asObject().at("jti").asString();
}

}  // namespace

// Everything before the first '?' or '#' is kept byte for byte. The scheme and host keep their
// case, the default port stays, percent escapes and dot segments are untouched, and user info is
// kept. An address with no path stays as it is.
TEST(DPoP, HtuDropsQueryAndFragmentAndKeepsTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com:8443/v1/runs/a?x=1&y=2#frag", "https://api.example.com:8443/v1/runs/a"},
      {"http://127.0.0.1:3000/api/desktop/claim?", "http://127.0.0.1:3000/api/desktop/claim"},
      {"HTTPS://Example.COM:443/A%2fb/./c/../d", "HTTPS://Example.COM:443/A%2fb/./c/../d"},
      {"http://user:pw@h/x#", "http://user:pw@h/x"},
      {"https://[::1]:8080/p?q", "https://[::1]:8080/p"},
      {"https://h", "https://h"},
  };
  for (const auto& [url, htu] : cases) EXPECT_EQ(DPoP::htu(url), htu) << url;
}

TEST(DPoP, AddressesThatDoNotSplitAreBadURLs) {
  // Each address must fail in htu and in proof, and proof must report it as badURL rather than
  // some other DPoPError case. The faults are a space, a port with a letter in it, a bad percent
  // escape, an unclosed bracket, a scheme that starts with a digit, and a raw non-ASCII byte.
  for (const char* url : {"", "https://exa mple.com/", "https://h:80a/", "https://h/%zz", "https://[::1/x",
                          "1http://h/", "https://h/\xc3\xa9"}) {
    EXPECT_THROW(DPoP::htu(url), DPoPError) << url;
    try {
      DPoP::proof(testKey(), "GET", url, std::nullopt, at(0));
      ADD_FAILURE() << url;
    } catch (const DPoPError& error) {
      EXPECT_EQ(error.kind(), DPoPError::Case::badURL);
    }
  }
}

// Pins the exact encoding. Members appear in sorted order with no spaces, '/' is escaped as "\/",
// the method is upper-cased, and the query and fragment are gone. An iat of 1700000000.999 s is
// cut to 1700000000, and ath is the base64url of the token's SHA-256 digest.
TEST(DPoP, ProofTextsAreSortedCompactAndEscaped) {
  const DPoPJWK jwk = testKey().jwk();
  const std::string proof =
      DPoP::proof(testKey(), "post", "https://h.example:8443/v1/x?a=b#c", "token-1", at(1700000000) + 999ms);
  const auto parts = splitParts(proof);
  ASSERT_EQ(parts.size(), 3u);

  EXPECT_EQ(decodedPart(parts[0]), R"({"alg":"ES256","jwk":{"crv":"P-256","kty":"EC","x":")" + jwk.x + R"(","y":")" +
                                       jwk.y + R"("},"typ":"dpop+jwt"})");
  const std::string claims = decodedPart(parts[1]);
  const std::string ath = base64urlEncode(sha256("token-1"));
  const std::string prefix =
      R"({"ath":")" + ath + R"(","htm":"POST","htu":"https:\/\/h.example:8443\/v1\/x","iat":1700000000,"jti":")";
  ASSERT_EQ(claims.substr(0, prefix.size()), prefix);
  const std::string rest = claims.substr(prefix.size());
  // After the prefix come a 36-character UUID and then the closing quote and brace, 38 characters
  // in all. The find_first_of check rules out lower-case hex letters.
  ASSERT_EQ(rest.size(), 36u + 2u);
  EXPECT_TRUE(isUUID(rest.substr(0, 36)));
  EXPECT_EQ(rest.substr(0, 36).find_first_of("abcdef"), std::string::npos);
  EXPECT_EQ(rest.substr(36), "\"}");
  // The signature decodes to 64 bytes: r and s of 32 bytes each.
  EXPECT_EQ(decodedPart(parts[2]).size(), 64u);
}

// The claims are written without building a JSON value; they must be byte for
// byte what the JSON writer makes of the same members, whatever the caller
// passes: quotes, backslashes, controls, non-ASCII and bad bytes in the
// method, every character an address may hold, and times before 1970.
TEST(DPoP, ClaimsAreWhatTheJSONWriterWrites) {
  struct Case {
    std::string method;
    std::string url;
    std::optional<std::string> token;
    Date now;
    std::int64_t iat;
  };
  // iat is the time cut toward zero, not floored: -1 s minus 500 ms gives -1, and -3 s gives -3.
  const Case cases[] = {
      {"pa\"tch\\", "https://h/a'b(c)*!$&;=,+~-._:@/%2F?q=1#f", "t", at(1700000000) + 999ms, 1700000000},
      {"get\x01\x1f\n", "http://user:pw@h:1/x/y", std::nullopt, at(0), 0},
      {"p\xc3\xb6st", "https://[::1]:8443/", "\xc3\xa9\xff", at(-1) - 500ms, -1},
      {"\xff", "HTTPS://H/", std::nullopt, at(-3), -3},
  };
  for (const Case& c : cases) {
    const std::string claims = decodedPart(splitParts(DPoP::proof(testKey(), c.method, c.url, c.token, c.now))[1]);
    const json::Value parsed = json::parse(claims);
    // Parsing the claims and writing them again with escaped slashes must give back the exact same
    // text. Any difference in escaping, order or spacing from the JSON writer fails here.
    EXPECT_EQ(json::write(parsed, {.escapeSlashes = true}), claims) << claims;
    EXPECT_EQ(parsed.asObject().at("iat"), json::Value(c.iat)) << claims;
    EXPECT_EQ(parsed.asObject().at("htu").asString(), DPoP::htu(c.url));
  }
}

// Without a token the claims hold exactly these four names and no ath member at all.
TEST(DPoP, NoAccessTokenMeansNoAth) {
  const std::string proof = DPoP::proof(testKey(), "GET", "https://h/x", std::nullopt, at(5));
  const json::Value claims = json::parse(decodedPart(splitParts(proof)[1]));
  std::vector<std::string> names;
  for (const auto& [name, value] : claims.asObject()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"htm", "htu", "iat", "jti"}));
}

// Same key, request and time: the headers match because they hold only the key and fixed values. A
// fresh jti makes the claims differ, and with them the signatures.
TEST(DPoP, ProofsAreNeverReused) {
  const std::string a = DPoP::proof(testKey(), "GET", "https://h/x", "t", at(5));
  const std::string b = DPoP::proof(testKey(), "GET", "https://h/x", "t", at(5));
  const auto pa = splitParts(a);
  const auto pb = splitParts(b);
  EXPECT_EQ(pa[0], pb[0]);
  EXPECT_NE(pa[1], pb[1]);
  EXPECT_NE(pa[2], pb[2]);
}

// Ids come from random bytes drawn many at a time; none may come twice,
// however many proofs are made.
TEST(DPoP, IdsNeverRepeat) {
  // 200 proofs in a row must yield 200 distinct ids.
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) ids.insert(freshId());
  EXPECT_EQ(ids.size(), 200u);
}

// A forked child must not hand out the ids its parent holds in reserve.
TEST(DPoP, AForkedChildMakesIdsOfItsOwn) {
  freshId();  // the pool now holds bytes the child would inherit
  // The parent closes its write end before reading, so if the child dies without writing, the read
  // returns short instead of blocking. The child leaves through _exit, which skips the exit
  // handlers it inherited from the test process.
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = freshId();
    const bool written = ::write(channel[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(channel[1]);
  const std::string parentId = freshId();
  std::string childId(36, '\0');
  const ssize_t got = ::read(channel[0], childId.data(), childId.size());
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Fewer than 36 bytes means the child failed. The two ids differ only if the child drew new
  // random bytes rather than reusing the parent's reserve.
  ASSERT_EQ(got, 36);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(childId, parentId);
}

// A resource server verifying with jose accepts the proof for the request as
// sent, whatever case the caller wrote the method in and whatever the address
// carried after its path.
TEST(DPoP, ProofsVerifyWithJose) {
  // method is what the caller passes to proof; sentMethod is what the verifier is told the request
  // used.
  struct Case {
    const char* method;
    const char* sentMethod;
    const char* url;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"get", "GET", "http://127.0.0.1:3000/api/desktop/presence", std::nullopt},
      {"Post", "POST", "https://api.example.com:8443/v1/claim?wait=1&x=%2F#top", "at-\xc3\xa9-1"},
      {"DELETE", "DELETE", "https://api.example.com/v1/device/abc?", "opaque/token+with=chars"},
  };
  // The verifier gets the same second the proof was made at, so the outcome does not depend on how
  // long the tool takes to start.
  const auto now = std::chrono::system_clock::now();
  const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  for (const Case& c : cases) {
    const std::string proof = DPoP::proof(testKey(), c.method, c.url, c.token, now);
    // The verifier receives the proof, the method and full address as sent, the time, and the
    // token only when there is one. Exit status 0 means it accepted the proof.
    json::Object request{{"proof", proof}, {"method", c.sentMethod}, {"url", c.url}, {"now", nowSeconds}};
    json::putOptional(request, "accessToken", c.token);
    const auto result = test::runNodeTool("verify_dpop.mjs", json::write(request));
    EXPECT_EQ(result.exitStatus, 0) << c.url << ": " << result.output;
  }
}

TEST(DPoP, JoseRejectsAProofForAnotherRequest) {
  const auto now = std::chrono::system_clock::now();
  const std::string proof = DPoP::proof(testKey(), "GET", "https://h.example/v1/a", "t", now);
  const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Each request differs from the proof's own in one thing: the method, the path, the token, and
  // finally a missing token. Every one must make the verifier exit non-zero.
  const json::Object mismatches[] = {
      {{"proof", proof},
       {"method", "POST"},
       {"url", "https://h.example/v1/a"},
       {"accessToken", "t"},
       {"now", nowSeconds}},
      {{"proof", proof},
       {"method", "GET"},
       {"url", "https://h.example/v1/b"},
       {"accessToken", "t"},
       {"now", nowSeconds}},
      {{"proof", proof},
       {"method", "GET"},
       {"url", "https://h.example/v1/a"},
       {"accessToken", "u"},
       {"now", nowSeconds}},
      {{"proof", proof}, {"method", "GET"}, {"url", "https://h.example/v1/a"}, {"now", nowSeconds}},
  };
  for (const auto& request : mismatches) {
    EXPECT_NE(test::runNodeTool("verify_dpop.mjs", json::write(request)).exitStatus, 0) << json::write(request);
  }
}
