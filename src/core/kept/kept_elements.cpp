#include "core/kept/kept_elements.h"

#include <utility>

#include "core/json/errors.h"

namespace bv {

std::vector<json::Value> takeUnreadable(json::Array& list, const std::function<void(const json::Node&)>& check) {
  std::vector<json::Value> unreadable;
  std::size_t kept = 0;
  for (auto& element : list) {
    try {
      check(json::Node(element));
    } catch (const json::DecodeError&) {
      unreadable.push_back(std::move(element));
      continue;
    }
    // Moved, not copied: a list may hold thousands of large elements.
    if (&list[kept] != &element) list[kept] = std::move(element);
    ++kept;
  }
  list.resize(kept);
  return unreadable;
}

}  // namespace bv
