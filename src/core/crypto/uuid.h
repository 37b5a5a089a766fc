#pragma once

#include <string>
#include <string_view>

#include "core/crypto/random.h"

namespace bv {

// A random (version 4, RFC 4122 variant) UUID in upper-case 8-4-4-4-12 form.
std::string uuidV4(RandomSource& random);
std::string uuidV4();

// 36 characters: hexadecimal digits of either case in groups 8-4-4-4-12
// joined by hyphens. Version and variant are not checked.
bool isUUID(std::string_view text);

}  // namespace bv
