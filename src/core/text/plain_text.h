#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv::text {

// What becomes of line breaks (LF, CR, CR LF, U+2028, U+2029) in plain text.
enum class LineBreaks { asSpace, kept };

// Text from outside (calendars, files, servers) as the app keeps it and the
// agent reads it: control characters (C0, DEL, C1), the text-direction
// controls (U+061C, U+200E, U+200F, U+202A–U+202E, U+2066–U+2069) and the
// other invisible format characters (U+FEFF, U+200B, U+2060, tag
// characters, …) are removed; the joiners U+200C and U+200D stay, for
// emoji and scripts need them. A tab becomes a space; a line break becomes
// a space, or with `kept` one "\n". Ill-formed UTF-8 becomes U+FFFD.
std::string plainText(std::string_view text, LineBreaks lineBreaks);

// The first character that plainText() would remove or replace (a tab, a
// line break other than "\n" with `kept`, …); none when the text is plain.
std::optional<char32_t> firstHiddenCharacter(std::string_view text, LineBreaks lineBreaks);

// Whether a code point is one of the text-direction controls above.
bool isDirectionControl(char32_t c);

}  // namespace bv::text
