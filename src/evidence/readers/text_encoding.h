#pragma once

#include <string>
#include <string_view>

namespace bv {

// The encodings text files arrive in from spreadsheets and editors.
enum class TextEncoding { utf8, utf16le, utf16be, utf32le, utf32be, windows1252 };

struct DecodedText {
  // UTF-8, without a byte-order mark.
  std::string text;
  TextEncoding encoding = TextEncoding::utf8;
};

// A text file's bytes as UTF-8: UTF-8 with or without its byte-order mark;
// UTF-16 or UTF-32 with one, or without one when the share of NUL bytes at
// each position of its first 64 KiB shows which and the whole text decodes
// so, or else when exactly one byte order decodes it as lines of
// characters a person's text holds (NUL bytes are never read as UTF-8);
// any other bytes as Windows-1252, as Excel and LibreOffice write text in
// Western locales. Throws ReaderFailed(notText) for bytes none of these
// read; ReaderFailed(unmarkedUTF16 or unmarkedUTF32) for text without a
// mark that reads as lines in some byte order but not as a person's text
// in exactly one; ReaderFailed(notTextFile) for NUL bytes that no byte
// order reads as lines.
DecodedText decodeText(std::string_view bytes);

}  // namespace bv
