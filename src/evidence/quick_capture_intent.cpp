/*
 * Saves the typed text to the outbox as a task and answers kQuickCaptureSaved, or
 * kQuickCaptureNothing when the text trims to nothing.
 */
#include "evidence/quick_capture_intent.h"

namespace bv {

std::string performQuickCaptureIntent(QuickCaptureOutbox& outbox, std::optional<std::string> workspaceSlug,
                                      std::string_view text) {
  const auto entry = outbox.add(QuickCaptureKind::task, text, std::move(workspaceSlug));
  return std::string(entry ? kQuickCaptureSaved : kQuickCaptureNothing);
}

}  // namespace bv
