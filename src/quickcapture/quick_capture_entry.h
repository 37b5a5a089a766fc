#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// What a quick capture is.
enum class QuickCaptureKind { task, note, question };

inline constexpr std::pair<std::string_view, QuickCaptureKind> kQuickCaptureKindRawValues[] = {
    {"task", QuickCaptureKind::task}, {"note", QuickCaptureKind::note}, {"question", QuickCaptureKind::question}};

// One capture kept in the local outbox.
struct QuickCaptureEntry {
  using Kind = QuickCaptureKind;
  // "qc_" and 12 lower-case hexadecimal digits.
  std::string id;
  Kind kind = Kind::task;
  // Trimmed, 1 to 4000 characters.
  std::string text;
  std::optional<std::string> workspaceSlug;
  // Whole seconds, UTC, "Z".
  std::string createdAt;
  bool operator==(const QuickCaptureEntry&) const = default;
};

json::Value encode(const QuickCaptureEntry& entry);
// Throws json::DecodeError naming the failing member.
QuickCaptureEntry decodeQuickCaptureEntry(const json::Node& node);

}  // namespace bv
