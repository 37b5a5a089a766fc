#pragma once

#include <string>
#include <string_view>

namespace bv {

// The freedesktop icon name that stands for one of the product's symbol
// names; the app's own icon for a symbol the table does not know.
std::string iconNameForSymbol(std::string_view symbol);

}  // namespace bv
