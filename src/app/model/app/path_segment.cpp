/*
 * Rejects the empty and dot segments first, then scans each byte for "/", "\\", C0 control bytes
 * and DEL.
 */
#include "app/model/app/path_segment.h"

namespace bv {

bool isSafePathSegment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  for (const char c : segment) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace bv
