#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "evidence/evidence_reader_answer.h"
#include "evidence/local_evidence_parser.h"
#include "numbers/metric_number.h"

namespace bv {

// A reader's name (a file kind's `reader`, or "pixels") as a template
// argument, so that each kind's own file can define its decoder under it.
struct ReaderName {
  static constexpr std::size_t kCapacity = 16;
  char text[kCapacity] = {};

  constexpr ReaderName(std::string_view name) { std::copy_n(name.begin(), std::min(name.size(), kCapacity - 1), text); }
  template <std::size_t N>
  constexpr ReaderName(const char (&name)[N]) : ReaderName(std::string_view(name, N - 1)) {
    static_assert(N <= kCapacity, "a reader's name is at most 15 characters");
  }
};

// What a decoder is made with: the input's first bytes (which tell an
// image's format) and the user's number convention, which rows are read and
// written in.
struct DecoderSetup {
  std::string_view firstBytes;
  metric_number::DecimalMark mark = metric_number::DecimalMark::period;
};

// Turns the input's bytes into the answer. Throws ReaderFailed.
using FormatDecoder = std::function<ReaderAnswer(std::string_view bytes)>;

// The decoder of the reader `name`, defined by that kind's own file in
// readers/ (an explicit specialisation; the primary is never defined, so a
// kind without its file fails the link). It is made before the reader gives
// up its file access and loads all it needs then. Throws ReaderFailed.
template <ReaderName name>
FormatDecoder decoderFor(const DecoderSetup& setup);

// The decoder `name` names, a file kind's or "pixels"; empty for another.
FormatDecoder decoderNamed(std::string_view name, const DecoderSetup& setup);

// What the formats share.

// The parser's rows as the reader answers them. The parser is given
// kUnstamped for their time: the app stamps them when the answer arrives.
ReaderAnswer rowsAnswer(LocalEvidenceParser::ParsedFields parsed);
// The rows `parse` finds in a text file's bytes, decoded as decodeText
// (readers/text_encoding.h) does; the answer says when they were read as
// Windows-1252.
ReaderAnswer textRowsAnswer(std::string_view bytes,
                            const std::function<LocalEvidenceParser::ParsedFields(std::string_view)>& parse);
// The answer of a screen image: its text lines as they are, as many as an
// answer holds, each cut to the answer's bound on a character boundary.
ReaderAnswer linesAnswer(std::vector<std::string> lines);
inline const std::optional<std::string> kUnstamped = std::string();

}  // namespace bv
