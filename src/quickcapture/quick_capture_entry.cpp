/*
 * Converts a quick capture entry to and from a JSON object. The kind goes through the shared
 * raw-value table as text, and a missing workspace slug is written as no member at all.
 */
#include "quickcapture/quick_capture_entry.h"

#include "core/json/codec.h"

namespace bv {

json::Value encode(const QuickCaptureEntry& entry) {
  json::Object object{{"id", entry.id},
                      {"kind", std::string(json::enumText(entry.kind, kQuickCaptureKindRawValues))},
                      {"text", entry.text},
                      {"createdAt", entry.createdAt}};
  json::putOptional(object, "workspaceSlug", entry.workspaceSlug);
  return object;
}

// Every member except workspaceSlug must be present. An absent slug decodes to none rather than
// failing.
QuickCaptureEntry decodeQuickCaptureEntry(const json::Node& node) {
  return QuickCaptureEntry{
      .id = node["id"].string(),
      .kind = json::decodeEnum(node["kind"], kQuickCaptureKindRawValues),
      .text = node["text"].string(),
      .workspaceSlug = node.optional("workspaceSlug", [](const json::Node& n) { return n.string(); }),
      .createdAt = node["createdAt"].string(),
  };
}

}  // namespace bv
