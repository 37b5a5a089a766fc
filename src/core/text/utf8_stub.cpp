/*
 * Returns the bytes exactly as given, without checking or replacing any.
 */
#include "core/text/utf8.h"
namespace bv::text {
std::string toValidUTF8(std::string_view bytes) { return std::string(bytes); }
}
