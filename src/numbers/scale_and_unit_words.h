#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

// What may follow a number and changes what it means: a suffix ("k", "%",
// "ms"), a scale word ("Mio.", "thousand", "T€"), a unit word ("USD",
// "Minuten") or a currency ("€", "EUR"), in English, German, French and
// Spanish.
namespace bv::metric_number {

// What a suffix or unit word does to a number: multiplies it, and names its
// unit (empty: the number's own stays).
struct Scale {
  std::string_view text;
  double factor;
  std::string_view unit;
};

// A scale word or abbreviation. A factor of 0 marks a word that means
// different amounts in these languages: the number then asks.
struct ScaleWord {
  std::string_view text;
  double factor;
  bool caseless;
  // Only glued to a currency: "T\xE2\x82\xAC", "TEUR".
  bool beforeCurrency = false;
};

// The suffix the text starts with, in its case ("m" is not "M"), standing
// alone; none else.
const Scale* suffixAt(std::string_view text);

// The unit word the text starts with, in any case, standing alone; none else.
const Scale* unitWordAt(std::string_view text);

// The scale word the text starts with: standing alone, ended by its
// period, or glued to a currency ("Mio.\xE2\x82\xAC", "k$", "TEUR").
const ScaleWord* scaleWordAt(std::string_view text);

// The currency the text starts with (standing alone), its length and the
// unit it names (only the dollar names one); none for none.
std::optional<std::pair<std::size_t, std::string_view>> currencyAt(std::string_view text);

}  // namespace bv::metric_number
