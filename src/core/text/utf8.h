#pragma once
#include <string>
#include <string_view>
namespace bv::text {
std::string toValidUTF8(std::string_view bytes);
}
