/*
 * Walks an accessibility element tree depth-first into node snapshots for one observation.
 * walkWindow makes a fresh Walk, so the counters and reference numbering start over on each call,
 * visits the root at depth 0, and moves out the result. visit recurses into children, naming each
 * kept element "ax_N" in visit order and recording it in the result's reference map. Secret fields
 * are dropped with their whole subtree and only counted. A stop is checked on entry to each
 * element and before each child.
 */
#include "computeruse/window_snapshot.h"

#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/text/case.h"

namespace bv {

namespace {

// The role the accessibility service gives secret text fields.
constexpr std::string_view kPasswordRole = "password text";
// What toolkits that mark secret fields by a subrole call them.
constexpr std::string_view kPasswordSubrole = "password";
// Recorded as the role when the element reports none.
constexpr std::string_view kUnknownRole = "AXUnknown";

// Both sides are case-folded, so "Secure" matches "secure"; absent text mentions nothing.
bool mentions(const std::optional<std::string>& text, std::string_view word) {
  return text && text::foldCase(*text).find(text::foldCase(word)) != std::string::npos;
}

class Walk {
 public:
  Walk(std::int64_t maxDepth, std::int64_t maxNodes, std::stop_token stop)
      : maxDepth_(maxDepth), maxNodes_(maxNodes), stop_(std::move(stop)) {}

  // Example with maxDepth 1: the root at depth 0 is kept and its children are read. Children at
  // depth 1 are kept, but their own children are not read, because 1 < 1 fails at the check below.
  std::optional<AXNodeSnapshot> visit(const std::shared_ptr<AccessibleElement>& element, std::int64_t depth) {
    throwIfCancelled(stop_);
    // The budget is checked before the element is read at all, so an element past the limit costs
    // nothing.
    if (depth > maxDepth_ || spent() >= maxNodes_) return std::nullopt;
    const std::string role = element->role().value_or(std::string(kUnknownRole));
    // The check runs before title, label or value are read, so a secret field's text is never
    // fetched; returning nothing drops its whole subtree.
    if (isSecureElement(role, element->subrole(), element->roleDescription())) {
      ++result.redactedSecureFields;
      return std::nullopt;
    }
    AXNodeSnapshot node;
    // Only kept elements take a number, so references run 1, 2, 3… without gaps left by redacted
    // elements.
    node.ref = "ax_" + std::to_string(nextReference_++);
    ++result.nodeCount;
    result.references.emplace(node.ref, element);
    node.role = role;
    node.title = element->title();
    node.label = element->label();
    node.value = element->value();
    node.enabled = element->enabled().value_or(true);
    node.focused = element->focused().value_or(false);
    node.frame = element->frame();
    node.actions = element->actions();
    if (depth < maxDepth_ && spent() < maxNodes_) {
      const std::int64_t count = element->childCount();
      for (std::int64_t i = 0; i < count && spent() < maxNodes_; ++i) {
        throwIfCancelled(stop_);
        auto child = element->childAt(i);
        // A child that does not resolve still uses up one unit of the node budget.
        if (!child) {
          ++unread_;
          continue;
        }
        // A dropped child is left out, and the kept children stay in their original order.
        if (auto kept = visit(child, depth + 1)) node.children.push_back(std::move(*kept));
      }
    }
    return node;
  }

  WindowWalk result;

 private:
  // Every element asked for counts against the node limit, kept or not: a
  // window claiming billions of children that never resolve, or of secret
  // fields, costs no more than one with that many elements.
  std::int64_t spent() const { return result.nodeCount + result.redactedSecureFields + unread_; }

  std::int64_t unread_ = 0;
  const std::int64_t maxDepth_;
  const std::int64_t maxNodes_;
  const std::stop_token stop_;
  std::int64_t nextReference_ = 1;
};

}  // namespace

// The role and the "password" subrole must match exactly; the other tests look for the word
// anywhere in the text.
bool isSecureElement(const std::optional<std::string>& role, const std::optional<std::string>& subrole,
                     const std::optional<std::string>& roleDescription) {
  return (role && *role == kPasswordRole) || (subrole && *subrole == kPasswordSubrole) || mentions(subrole, "secure") ||
         mentions(roleDescription, "secure") || mentions(roleDescription, "password");
}

WindowWalk walkWindow(const std::shared_ptr<AccessibleElement>& root, std::int64_t maxDepth, std::int64_t maxNodes,
                      std::stop_token stop) {
  Walk walk(maxDepth, maxNodes, std::move(stop));
  // The root itself can be dropped (secret, maxDepth below 0, maxNodes 0 or less), and then the
  // tree is empty.
  if (auto node = walk.visit(root, 0)) walk.result.tree.push_back(std::move(*node));
  return std::move(walk.result);
}

}  // namespace bv
