#pragma once

#include <string>
#include <string_view>

namespace bv::text {

// Full Unicode case folding for caseless comparison ("ß" folds to "ss",
// "İ" to "i" + U+0307). Not for display.
std::string foldCase(std::string_view text);

// Folding for search, blind to letter case and accents: compatibility
// decomposition (NFKD), the combining diacritical marks dropped, then full
// case folding ("Müller" gives "muller", "Straße" "strasse", "ﬁ" "fi"). The
// desktop's file index folds the same way (tracker:unaccent, then
// tracker:case-fold), so a name matches the same in either search back end.
std::string foldForSearch(std::string_view text);

// Lower case by the root locale's rules, the same in every user locale.
std::string lowercased(std::string_view text);

}  // namespace bv::text
