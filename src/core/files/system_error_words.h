#pragma once

#include <exception>
#include <string>

namespace bv {

// What a system error means, in the app's own words, for a sentence the
// user reads: the system's text follows the locale's messages and would mix
// languages ("… could not be opened (Datei oder Verzeichnis nicht gefunden)").
// The log keeps the system's own text.
std::string systemErrorWords(int error);

// The same for a failure caught on its way to the user: a FileError's
// system error in these words, a lock another copy holds as that,
// anything else as "an unexpected error".
std::string failureWords(const std::exception& failure);

}  // namespace bv
