#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "computeruse/accessible_element.h"
#include "computeruse/ax_records.h"

namespace bv {

// The elements of one observation by their references ("ax_1", …).
using ElementReferences = std::map<std::string, std::shared_ptr<AccessibleElement>>;

// Whether an element is a secret text field, which is never read: its role
// is the password-text role, its subrole is "password" or mentions
// "secure", or its role description mentions "secure" or "password" (in
// any letter case).
bool isSecureElement(const std::optional<std::string>& role, const std::optional<std::string>& subrole,
                     const std::optional<std::string>& roleDescription);

// One observation's walk: the tree under `root`, at most `maxDepth` levels
// below it and `maxNodes` elements in all, secret fields and everything
// under them left out and counted. Every element kept gets its reference
// in `references`. A stop throws bv::Cancelled.
struct WindowWalk {
  std::vector<AXNodeSnapshot> tree;
  std::int64_t nodeCount = 0;
  std::int64_t redactedSecureFields = 0;
  ElementReferences references;
};
WindowWalk walkWindow(const std::shared_ptr<AccessibleElement>& root, std::int64_t maxDepth, std::int64_t maxNodes,
                      std::stop_token stop);

}  // namespace bv
