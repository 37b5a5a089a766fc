#pragma once

#include <string>
#include <string_view>

namespace bv {

// Text as a notification body that the server may read as markup: "&", "<"
// and ">" become entities, so outside text never turns into markup.
std::string escapeNotificationMarkup(std::string_view text);

}  // namespace bv
