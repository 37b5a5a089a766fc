#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// A scale that a title, heading or header of a row's section names
// ("Mio. \xE2\x82\xAC", "in thousands", "($M)"): the row's number as the file
// wrote it and the power of ten the scale multiplies it by.
struct SectionScale {
  // The scale as the file wrote it, plain and bounded like a unit.
  std::string words;
  // 1 to 12: 3 for thousands, 6 for millions, 9 for billions.
  int powerOfTen = 0;
  // The file's number as read, written as values are in the user's
  // convention (numberText).
  std::string fileValueText;
  bool operator==(const SectionScale&) const = default;
};

// One number of a row that holds several, offered on a row that asks which
// is its value: the column it stands in as the header names it ("KW 51";
// empty for a number of a line) and the value as it would be sent.
struct ValueChoice {
  std::string column;
  // In the user's convention (numberText), already under the scale its
  // column or section names.
  std::string valueText;
  // The unit the number itself names ("percent" of "55 %"), else empty.
  std::string unit;
  bool operator==(const ValueChoice&) const = default;
};

// One candidate metric row as read from local evidence, before review.
struct EvidenceField {
  std::string label;
  // Empty when no value was read; in the user's number convention.
  std::string valueText;
  // "percent", "usd", "seconds", empty, or a unit cell's text as written.
  std::string unit;
  std::string observedAt;
  // The value as it reads in the other convention, when the text read
  // differently in the two ("1.234": 1234 or 1,234 for a German user). The
  // row is not sent until the user has picked one or typed the value anew.
  std::optional<std::string> otherReading = std::nullopt;
  // Why no value was taken although the source shows a number: "check this
  // number" (a scale word that reads two ways, a table whose separator is
  // not certain) or what disagrees with the unit ("value in \xE2\x82\xAC but unit
  // USD"). Shown beside the row while its value is empty.
  std::optional<std::string> doubt = std::nullopt;
  // What the file says on a row whose value was not taken as it stands
  // (its cells or line as written, plain and bounded), when the label does
  // not show it already: the user sees what the value was.
  std::optional<std::string> sourceText = std::nullopt;
  // The scale the row's section names, on a row that asks because of it: the
  // review shows the file's number and the scaled value, and a bare number
  // typed back reads under the same scale.
  std::optional<SectionScale> scale = std::nullopt;
  // On a row that asks which of its numbers is the value, each of them.
  std::vector<ValueChoice> choices = {};
  bool operator==(const EvidenceField&) const = default;
};

// A label or unit as the app keeps and sends it: text::plainText with line
// breaks as spaces (no control, text-direction or other invisible format
// character). Read labels, the reader's answer and typed rows go through it
// alike.
std::string plainEvidenceText(std::string_view text);

}  // namespace bv
