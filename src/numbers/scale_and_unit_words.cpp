#include "numbers/scale_and_unit_words.h"

#include "numbers/metric_number.h"
#include "numbers/text_scan.h"

namespace bv::metric_number {

namespace {

// Suffixes, in their case ("m" is not "M"), in the order they are tried: a
// longer one before its prefix.
constexpr Scale kSuffixes[] = {
    {"%", 1, "percent"},    {"secs", 1, "seconds"},   {"sec", 1, "seconds"},   {"mins", 60, "seconds"},
    {"min", 60, "seconds"}, {"hrs", 3600, "seconds"}, {"hr", 3600, "seconds"}, {"ms", 0.001, "seconds"},
    {"s", 1, "seconds"},    {"k", 1000, ""},          {"K", 1000, ""},         {"M", 1000000, ""},
    {"h", 3600, "seconds"},
};

// Words after a number that name its unit, in any case, in English, German,
// French and Spanish; a longer one before its prefix.
constexpr Scale kUnitWords[] = {
    {"usd", 1, "usd"},
    {"us$", 1, "usd"},
    {"us-dollar", 1, "usd"},
    {"dollars", 1, "usd"},
    {"dollar", 1, "usd"},
    {"d\xC3\xB3lares", 1, "usd"},
    {"dolares", 1, "usd"},
    {"$", 1, "usd"},
    {"percent", 1, "percent"},
    {"per cent", 1, "percent"},
    {"pct", 1, "percent"},
    {"prozent", 1, "percent"},
    {"pourcent", 1, "percent"},
    {"pour cent", 1, "percent"},
    {"por ciento", 1, "percent"},
    {"porciento", 1, "percent"},
    {"milliseconds", 0.001, "seconds"},
    {"millisekunden", 0.001, "seconds"},
    {"millisecondes", 0.001, "seconds"},
    {"milisegundos", 0.001, "seconds"},
    {"seconds", 1, "seconds"},
    {"second", 1, "seconds"},
    {"sekunden", 1, "seconds"},
    {"sekunde", 1, "seconds"},
    {"sek.", 1, "seconds"},
    {"sek", 1, "seconds"},
    {"secondes", 1, "seconds"},
    {"seconde", 1, "seconds"},
    {"segundos", 1, "seconds"},
    {"segundo", 1, "seconds"},
    {"seg.", 1, "seconds"},
    {"seg", 1, "seconds"},
    {"sec.", 1, "seconds"},
    {"minutes", 60, "seconds"},
    {"minute", 60, "seconds"},
    {"minuten", 60, "seconds"},
    {"minutos", 60, "seconds"},
    {"minuto", 60, "seconds"},
    {"min.", 60, "seconds"},
    {"hours", 3600, "seconds"},
    {"hour", 3600, "seconds"},
    {"stunden", 3600, "seconds"},
    {"stunde", 3600, "seconds"},
    {"std.", 3600, "seconds"},
    {"heures", 3600, "seconds"},
    {"heure", 3600, "seconds"},
    {"horas", 3600, "seconds"},
    {"hora", 3600, "seconds"},
};

// Scale words and abbreviations after a number; a longer one before its
// prefix.
constexpr ScaleWord kScaleWords[] = {
    {"mil millones", 1e9, true},
    {"tausend", 1e3, true},
    {"tsd.", 1e3, true},
    {"tsd", 1e3, true},
    {"thousands", 1e3, true},
    {"thousand", 1e3, true},
    {"mille", 1e3, true},
    {"millionen", 1e6, true},
    {"millions", 1e6, true},
    {"million", 1e6, true},
    {"millones", 1e6, true},
    {"mill\xC3\xB3n", 1e6, true},
    {"millon", 1e6, true},
    {"mill.", 1e6, true},
    {"mio.", 1e6, true},
    {"mio", 1e6, true},
    {"mn", 1e6, true},
    {"MM", 1e6, false},
    {"milliarden", 1e9, true},
    {"milliarde", 1e9, true},
    {"milliards", 1e9, true},
    {"milliard", 1e9, true},
    {"millardos", 1e9, true},
    {"millardo", 1e9, true},
    {"mrd.", 1e9, true},
    {"mrd", 1e9, true},
    {"Mds", 1e9, false},
    {"Md", 1e9, false},
    {"bn", 1e9, true},
    {"billionen", 1e12, true},
    {"billones", 1e12, true},
    {"bill\xC3\xB3n", 1e12, true},
    {"Bio.", 1e12, false},
    // 10^9 in English, 10^12 in German and French (and "B" may be bytes).
    {"billions", 0, true},
    {"billion", 0, true},
    {"trillions", 0, true},
    {"trillion", 0, true},
    {"B", 0, false},
    // A thousand in Spanish, a million in casual English.
    {"mil", 0, true},
    {"T", 1e3, false, true},
};

// Currency that may stand before or after a whole value; only the dollar
// names a unit the app knows.
constexpr std::pair<std::string_view, std::string_view> kCurrencies[] = {
    {"usd", "usd"}, {"us$", "usd"}, {"$", "usd"},     {"eur", ""}, {"\xE2\x82\xAC", ""},
    {"chf", ""},    {"gbp", ""},    {"\xC2\xA3", ""}, {"fr.", ""},
};

// The word of `table` the text starts with that stands alone; none else.
template <std::size_t N>
const Scale* scaleAt(std::string_view text, const Scale (&table)[N], bool caseless) {
  for (const auto& scale : table) {
    const bool starts = caseless ? startsWithNoCase(text, scale.text) : text.starts_with(scale.text);
    if (!starts) continue;
    const std::string_view rest = text.substr(scale.text.size());
    // A word that ends in a period has taken what ends it.
    if (scale.text.ends_with('.') || standsAlone(rest)) return &scale;
  }
  return nullptr;
}

}  // namespace

const Scale* suffixAt(std::string_view text) { return scaleAt(text, kSuffixes, false); }

const Scale* unitWordAt(std::string_view text) { return scaleAt(text, kUnitWords, true); }

std::optional<std::pair<std::size_t, std::string_view>> currencyAt(std::string_view text) {
  for (const auto& [code, unit] : kCurrencies) {
    // A code stands apart from its number ("EUR 5"); a sign need not ("\xE2\x82\xAC5").
    if (startsWithNoCase(text, code) && (!isAsciiLetter(code[0]) || standsAlone(text.substr(code.size())))) {
      return std::pair(code.size(), unit);
    }
  }
  return std::nullopt;
}

const ScaleWord* scaleWordAt(std::string_view text) {
  for (const auto& word : kScaleWords) {
    const bool starts = word.caseless ? startsWithNoCase(text, word.text) : text.starts_with(word.text);
    if (!starts) continue;
    const std::string_view rest = text.substr(word.text.size());
    const bool currency = currencyAt(rest).has_value();
    if (word.beforeCurrency ? currency : (word.text.ends_with('.') || standsAlone(rest) || currency)) return &word;
  }
  return nullptr;
}

std::string_view unitNamed(std::string_view word) {
  const std::string_view text = trimmedSpaces(word);
  if (text == "%") return "percent";
  for (const auto& [name, factor, unit] : kUnitWords) {
    if (factor == 1 && text.size() == name.size() && startsWithNoCase(text, name)) return unit;
  }
  // The suffixes that name a unit alone, as unit cells write them.
  for (const auto& [name, factor, unit] : kSuffixes) {
    if (factor == 1 && !unit.empty() && text == name) return unit;
  }
  return {};
}

}  // namespace bv::metric_number
