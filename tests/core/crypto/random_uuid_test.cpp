/*
 * Tests secureRandomBytes and uuidV4. FixedRandom is a RandomSource that repeats a given pattern
 * up to the requested length, or returns one byte short, so uuidV4's output can be predicted and
 * its refusal of short input checked. Two hundred system UUIDs are checked for shape, version
 * digit, variant digit, upper case and uniqueness. isUUID is checked against the 8-4-4-4-12 hex
 * layout.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/crypto/random.h"
#include "core/crypto/uuid.h"

namespace {

// Hands out the given bytes, repeated or cut to the size asked for.
class FixedRandom : public bv::RandomSource {
 public:
  explicit FixedRandom(std::string pattern, bool shortChange = false)
      : pattern_(std::move(pattern)), shortChange_(shortChange) {}
  // The pattern is appended until long enough, then cut: for pattern "ab" and n = 5 the result is
  // "ababa", or "abab" when shortChange is set.
  std::string bytes(size_t n) override {
    std::string out;
    while (out.size() < n) out += pattern_;
    out.resize(shortChange_ ? n - 1 : n);
    return out;
  }

 private:
  std::string pattern_;
  bool shortChange_;
};

TEST(SecureRandom, FillsExactlyTheRequestedCount) {
  EXPECT_EQ(bv::secureRandomBytes(0), "");
  const std::string a = bv::secureRandomBytes(64);
  const std::string b = bv::secureRandomBytes(64);
  EXPECT_EQ(a.size(), 64u);
  // Two 64-byte draws being equal is practically impossible, so a match points to a fixed or
  // repeated output.
  EXPECT_NE(a, b);
}

TEST(Uuid, SetsVersionAndVariantOverTheRandomBytes) {
  struct Case {
    std::string pattern;
    std::string uuid;
  };
  std::string counting;
  for (int i = 0; i < 16; ++i) counting += static_cast<char>(i);
  // Byte 6 keeps its low four bits under a 4 and byte 8 keeps its low six bits under the bits 10:
  // with the counting bytes, 0x06 becomes 0x46 and 0x08 becomes 0x88; with all 0xFF, 0x4F and
  // 0xBF; with all zero, 0x40 and 0x80.
  const std::vector<Case> cases = {
      {std::string(1, '\xff'), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"},
      {std::string(1, '\0'), "00000000-0000-4000-8000-000000000000"},
      {counting, "00010203-0405-4607-8809-0A0B0C0D0E0F"},
  };
  for (const auto& c : cases) {
    FixedRandom random(c.pattern);
    EXPECT_EQ(bv::uuidV4(random), c.uuid);
  }
}

TEST(Uuid, RefusesASourceThatGivesTooFewBytes) {
  // The source gives one byte fewer than it is asked for, and uuidV4 must throw rather than build
  // an identifier from it.
  FixedRandom random("x", /*shortChange=*/true);
  EXPECT_THROW(bv::uuidV4(random), bv::SecureRandomError);
}

TEST(Uuid, SystemUuidsAreWellFormedAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = bv::uuidV4();
    ASSERT_TRUE(bv::isUUID(uuid)) << uuid;
    // Index 14 is the first digit of the third group (8 + 1 + 4 + 1); index 19 is the first digit
    // of the fourth group, whose variant bits 10 allow only 8, 9, A or B.
    EXPECT_EQ(uuid[14], '4') << uuid;
    EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
    // Generated identifiers use upper-case hex, although isUUID also accepts lower case.
    for (char c : uuid) EXPECT_FALSE(c >= 'a' && c <= 'z') << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, IsUUIDAcceptsOnlyThe8_4_4_4_12HexForm) {
  // Only the layout is checked, so lower case and an all-zero value without a version digit both
  // pass.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"7E3A1B6C-9D2F-4E58-BA01-6C4F8D2E5A97", true},   {"7e3a1b6c-9d2f-4e58-ba01-6c4f8d2e5a97", true},
      {"00000000-0000-0000-0000-000000000000", true},    // version not checked
      {"7E3A1B6C-9D2F-4E58-BA01-6C4F8D2E5A9", false},    // 35 characters
      {"7E3A1B6C-9D2F-4E58-BA01-6C4F8D2E5A977", false},  // 37 characters
      {"7E3A1B6C9D2F-4E58-BA01-6C4F8D2E5A97-", false},   // hyphen misplaced
      {"7E3A1B6C-9D2F-4E58-BA01_6C4F8D2E5A97", false},  {"7E3A1B6G-9D2F-4E58-BA01-6C4F8D2E5A97", false},  // not hex
      {"{7E3A1B6C-9D2F-4E58-BA01-6C4F8D2E5A9}", false}, {"7E3A1B6C-9D2F-4E58-BA01-6C4F8D2E5A9 ", false},
      {"7E3A1B6C9D2F4E58BA016C4F8D2E5A97", false},      {"", false},
      {"------------------------------------", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(bv::isUUID(text), expected) << text;
  }
}

}  // namespace
