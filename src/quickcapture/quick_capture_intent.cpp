/*
 * Adds the text to the outbox as a task. It answers with the saved message, or with the nothing
 * message when trimming leaves no text.
 */
#include "quickcapture/quick_capture_intent.h"

#include "core/concurrency/main_thread.h"

namespace bv {

std::string performQuickCaptureIntent(QuickCaptureOutbox& outbox, std::optional<std::string> workspaceSlug,
                                      std::string_view text) {
  assertOnMainThread();
  const auto entry = outbox.add(QuickCaptureKind::task, text, std::move(workspaceSlug));
  return std::string(entry ? kQuickCaptureSaved : kQuickCaptureNothing);
}

}  // namespace bv
