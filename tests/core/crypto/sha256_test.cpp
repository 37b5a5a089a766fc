/*
 * Checks SHA-256 against standard vectors through the one-shot sha256 and sha256Hex calls and
 * through the incremental Sha256 hasher. It also checks that finish resets the hasher so it can be
 * reused, that a hasher keeps working after a move, and that hexLower writes two lower-case digits
 * per byte.
 */
#include "core/crypto/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crypto/hex.h"

namespace {

TEST(Sha256, MatchesTheStandardVectors) {
  struct Case {
    std::string input;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string("\0", 1), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bv::sha256Hex(c.input), c.hex) << c.input;
    EXPECT_EQ(bv::hexLower(bv::sha256(c.input)), c.hex) << c.input;
  }
}

TEST(Sha256, IncrementalHashingOfAMillionAsInUnevenPieces) {
  bv::Sha256 hasher;
  // 997 does not divide 64, so the pieces fall across block boundaries, and 1,000,000 = 1003 × 997
  // + 9 leaves a final 9-byte piece.
  const std::string piece(997, 'a');
  size_t left = 1'000'000;
  while (left > 0) {
    const size_t n = std::min(left, piece.size());
    hasher.update(std::string_view(piece).substr(0, n));
    // Empty updates between pieces must leave the state unchanged.
    hasher.update("");
    left -= n;
  }
  EXPECT_EQ(bv::hexLower(hasher.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, FinishStartsOver) {
  bv::Sha256 hasher;
  hasher.update("ab");
  hasher.update("c");
  EXPECT_EQ(hasher.finish(), bv::sha256("abc"));
  // After finish the hasher starts again from empty, so the same input gives the same digest a
  // second time.
  hasher.update("abc");
  EXPECT_EQ(hasher.finish(), bv::sha256("abc"));
  // A finish with no update since the previous finish gives the digest of empty input.
  EXPECT_EQ(hasher.finish(), bv::sha256(""));

  bv::Sha256 moved = std::move(hasher);
  moved.update("abc");
  EXPECT_EQ(moved.finish(), bv::sha256("abc"));
}

TEST(Hex, WritesTwoLowerCaseDigitsPerByte) {
  const std::vector<uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
  EXPECT_EQ(bv::hexLower(bytes), "000fa0ff5c");
  EXPECT_EQ(bv::hexLower({}), "");
}

}  // namespace
