#include "core/crypto/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Vector {
  std::string bytes;
  std::string standard;
  std::string url;
};

// RFC 4648 section 10, plus bytes where the two alphabets differ.
const std::vector<Vector> kVectors = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/", "-_-_"},
    {"\xff\xff", "//8=", "__8"},
    {std::string("\0\0\0\0", 4), "AAAAAA==", "AAAAAA"},
};

TEST(Base64, EncodesAndDecodesTheReferenceVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.standard);
    EXPECT_EQ(bv::base64Encode(v.bytes), v.standard);
    EXPECT_EQ(bv::base64urlEncode(v.bytes), v.url);
    EXPECT_EQ(bv::base64Decode(v.standard), v.bytes);
    EXPECT_EQ(bv::base64urlDecode(v.url), v.bytes);
  }
}

TEST(Base64, SpanAndTextOverloadsAgree) {
  const std::vector<uint8_t> bytes = {0x00, 0xfb, 0xff, 0x10, 0x80};
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(bv::base64Encode(bytes), bv::base64Encode(text));
  EXPECT_EQ(bv::base64urlEncode(bytes), bv::base64urlEncode(text));
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t length : {size_t{1}, size_t{2}, size_t{32}, size_t{64}, size_t{255}, size_t{256}}) {
    const std::string bytes = all.substr(all.size() - length);
    EXPECT_EQ(bv::base64Decode(bv::base64Encode(bytes)), bytes);
    EXPECT_EQ(bv::base64urlDecode(bv::base64urlEncode(bytes)), bytes);
  }
  // Key and signature sizes on the wire.
  EXPECT_EQ(bv::base64urlEncode(all.substr(0, 32)).size(), 43u);
  EXPECT_EQ(bv::base64urlEncode(all.substr(0, 64)).size(), 86u);
}

TEST(Base64, UrlDecodingRefusesAnythingButCanonicalUnpaddedText) {
  const std::vector<std::string> refused = {
      "Zg==",          // padding
      "Zm8=",          // padding
      "+/+/",          // standard alphabet
      "Zm9v\n",        // whitespace
      " Zm9v",         // whitespace
      "Zm 9v",         // whitespace
      "Z",             // 4n+1 characters: no byte string encodes to it
      "Zm9vY",         // 4n+1
      "Zh",            // unused bits set ("Zg" is canonical)
      "Zm9",           // unused bits set ("Zm8" is canonical)
      "Zm9v\xc3\xa9",  // non-ASCII
      std::string("Zm\0v", 4),
  };
  for (const auto& text : refused) {
    EXPECT_EQ(bv::base64urlDecode(text), std::nullopt) << text;
  }
}

TEST(Base64, StandardDecodingRefusesMalformedText) {
  const std::vector<std::string> refused = {
      "Zg",         // padding missing
      "Zg=",        // length not a multiple of 4
      "Zm9v=",      // length not a multiple of 4
      "Z===",       // too much padding
      "====",       // nothing but padding
      "Zg=a",       // padding inside
      "=Zg=",       // padding first
      "-_-_",       // url alphabet
      "Zm9v Zg==",  // whitespace
      "Zm9v\r\n",   // line break
      "Zh==",       // unused bits set
      "Zm9=",       // unused bits set
  };
  for (const auto& text : refused) {
    EXPECT_EQ(bv::base64Decode(text), std::nullopt) << text;
  }
}

}  // namespace
