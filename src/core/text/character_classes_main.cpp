// Writes the table of character classes (character_classes.h) from the
// system's ICU, with the sets its character break rules name, so that the
// splitter in graphemes.cpp splits as ICU's own iterator does. Fails when
// ICU's rules are no longer the ones that splitter follows.
//   bv_character_classes <output file>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/rbbi.h>
#include <unicode/uniset.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/text/character_classes.h"

namespace {

using bv::text::detail::BreakClass;
namespace detail = bv::text::detail;

// The root locale's character break rules as graphemes.cpp implements them.
constexpr std::string_view kExpectedRules =
    R"(!!quoted_literals_only;$CR=[\p{Grapheme_Cluster_Break=CR}];$LF=[\p{Grapheme_Cluster_Break=LF}];)"
    R"($Control=[[\p{Grapheme_Cluster_Break=Control}]];$Extend=[[\p{Grapheme_Cluster_Break=Extend}]];)"
    R"($ZWJ=[\p{Grapheme_Cluster_Break=ZWJ}];$Regional_Indicator=[\p{Grapheme_Cluster_Break=Regional_Indicator}];)"
    R"($Prepend=[\p{Grapheme_Cluster_Break=Prepend}];$SpacingMark=[\p{Grapheme_Cluster_Break=SpacingMark}];)"
    R"($Virama=[\p{Gujr}\p{sc=Telu}\p{sc=Mlym}\p{sc=Orya}\p{sc=Beng}\p{sc=Deva}&\p{Indic_Syllabic_Category=Virama}];)"
    R"($LinkingConsonant=[\p{Gujr}\p{sc=Telu}\p{sc=Mlym}\p{sc=Orya}\p{sc=Beng}\p{sc=Deva}&\p{Indic_Syllabic_Category=Consonant}];)"
    R"($ExtCccZwj=[[\p{gcb=Extend}-\p{ccc=0}]\p{gcb=ZWJ}];$L=[\p{Grapheme_Cluster_Break=L}];)"
    R"($V=[\p{Grapheme_Cluster_Break=V}];$T=[\p{Grapheme_Cluster_Break=T}];$LV=[\p{Grapheme_Cluster_Break=LV}];)"
    R"($LVT=[\p{Grapheme_Cluster_Break=LVT}];$Extended_Pict=[:ExtPict:];!!chain;!!lookAheadHardBreak;$CR$LF;)"
    R"($L($L|$V|$LV|$LVT);($LV|$V)($V|$T);($LVT|$T)$T;[^$Control$CR$LF]($Extend|$ZWJ);)"
    R"([^$Control$CR$LF]$SpacingMark;$Prepend[^$Control$CR$LF];)"
    R"($LinkingConsonant$ExtCccZwj*$Virama$ExtCccZwj*$LinkingConsonant;)"
    R"($Extended_Pict$Extend*$ZWJ$Extended_Pict;)"
    R"(^$Prepend*$Regional_Indicator$Regional_Indicator/$Regional_Indicator;)"
    R"(^$Prepend*$Regional_Indicator$Regional_Indicator;.;)";

struct Set {
  const char* pattern;
  uint16_t bits;
};

// The break classes (each code point in at most one, else "other") and the
// flags, as the rules above define their sets.
const std::vector<Set> kClasses = {
    {R"([\p{Grapheme_Cluster_Break=CR}])", uint16_t(BreakClass::cr)},
    {R"([\p{Grapheme_Cluster_Break=LF}])", uint16_t(BreakClass::lf)},
    {R"([\p{Grapheme_Cluster_Break=Control}])", uint16_t(BreakClass::control)},
    {R"([\p{Grapheme_Cluster_Break=Extend}])", uint16_t(BreakClass::extend)},
    {R"([\p{Grapheme_Cluster_Break=ZWJ}])", uint16_t(BreakClass::zwj)},
    {R"([\p{Grapheme_Cluster_Break=Regional_Indicator}])", uint16_t(BreakClass::regionalIndicator)},
    {R"([\p{Grapheme_Cluster_Break=Prepend}])", uint16_t(BreakClass::prepend)},
    {R"([\p{Grapheme_Cluster_Break=SpacingMark}])", uint16_t(BreakClass::spacingMark)},
    {R"([\p{Grapheme_Cluster_Break=L}])", uint16_t(BreakClass::l)},
    {R"([\p{Grapheme_Cluster_Break=V}])", uint16_t(BreakClass::v)},
    {R"([\p{Grapheme_Cluster_Break=T}])", uint16_t(BreakClass::t)},
    {R"([\p{Grapheme_Cluster_Break=LV}])", uint16_t(BreakClass::lv)},
    {R"([\p{Grapheme_Cluster_Break=LVT}])", uint16_t(BreakClass::lvt)},
};
const std::vector<Set> kFlags = {
    {"[:ExtPict:]", detail::kExtendedPictographic},
    {R"([\p{Gujr}\p{sc=Telu}\p{sc=Mlym}\p{sc=Orya}\p{sc=Beng}\p{sc=Deva}&\p{Indic_Syllabic_Category=Consonant}])",
     detail::kLinkingConsonant},
    {R"([\p{Gujr}\p{sc=Telu}\p{sc=Mlym}\p{sc=Orya}\p{sc=Beng}\p{sc=Deva}&\p{Indic_Syllabic_Category=Virama}])",
     detail::kVirama},
    {R"([[\p{gcb=Extend}-\p{ccc=0}]\p{gcb=ZWJ}])", detail::kConjunctMark},
    {"[:Zs:]", detail::kSpaceSeparator},
};

int failure(const std::string& message) {
  std::fprintf(stderr, "bv_character_classes: %s\n", message.c_str());
  return 1;
}

std::unique_ptr<icu::UnicodeSet> setOf(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto set = std::make_unique<icu::UnicodeSet>(icu::UnicodeString::fromUTF8(pattern), status);
  if (U_FAILURE(status)) return nullptr;
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return failure("usage: bv_character_classes <output file>");

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  const auto* rules = dynamic_cast<const icu::RuleBasedBreakIterator*>(iterator.get());
  if (U_FAILURE(status) || !rules) return failure("ICU has no character break rules");
  std::string ruleText;
  rules->getRules().toUTF8String(ruleText);
  if (ruleText != kExpectedRules) {
    return failure("ICU's character break rules changed; graphemes.cpp follows these:\n" + std::string(kExpectedRules) +
                   "\nICU now has:\n" + ruleText);
  }

  std::vector<std::pair<std::unique_ptr<icu::UnicodeSet>, uint16_t>> classes, flags;
  for (const auto& [list, out] : {std::pair{&kClasses, &classes}, std::pair{&kFlags, &flags}}) {
    for (const Set& set : *list) {
      auto made = setOf(set.pattern);
      if (!made) return failure(std::string("bad set ") + set.pattern);
      out->emplace_back(std::move(made), set.bits);
    }
  }

  std::vector<uint32_t> starts;
  std::vector<uint16_t> values;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    uint16_t value = 0;
    int found = 0;
    for (const auto& [set, bits] : classes) {
      if (set->contains(c)) {
        value = bits;
        ++found;
      }
    }
    if (found > 1) return failure("a code point in two break classes: " + std::to_string(c));
    for (const auto& [set, bits] : flags) {
      if (set->contains(c)) value |= bits;
    }
    if (values.empty() || values.back() != value) {
      starts.push_back(static_cast<uint32_t>(c));
      values.push_back(value);
    }
  }

  std::ofstream out(argv[1], std::ios::trunc);
  out << "// Made by bv_character_classes from ICU " U_ICU_VERSION "; do not edit.\n";
  out << "constexpr uint32_t kRangeStarts[] = {";
  for (size_t i = 0; i < starts.size(); ++i) out << (i % 12 == 0 ? "\n    " : " ") << starts[i] << ',';
  out << "\n};\nconstexpr uint16_t kRangeClasses[] = {";
  for (size_t i = 0; i < values.size(); ++i) out << (i % 16 == 0 ? "\n    " : " ") << values[i] << ',';
  out << "\n};\n";
  out.close();
  if (!out) return failure(std::string("cannot write ") + argv[1]);
  return 0;
}
