#include "app/model/app/url_encoding.h"

namespace bv {

std::string encodePath(std::string_view path) { return percentEncode(path, "!$&'()*+,;=:@/"); }

std::string formEncoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += percentEncode(name) + "=" + percentEncode(value);
  }
  return out;
}

std::string encodeQueryItems(const std::vector<QueryItem>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const QueryItem& item = items[i];
    // By position: an item can encode to nothing and still needs its separator.
    if (i > 0) out += '&';
    out += percentEncode(item.name);
    if (item.value) out += "=" + percentEncode(*item.value);
  }
  return out;
}

}  // namespace bv
