#pragma once

#include <string_view>

namespace bv {

// Whether a decoded id (workspace slug, run id) can stand as one segment of
// a page path: not empty, not "." or "..", and without "/", "\" or control
// characters. Anything else would name another page than the id's own.
bool isSafePathSegment(std::string_view segment);

}  // namespace bv
