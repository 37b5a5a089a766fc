/*
 * Builds a capture source for either a browser tab or local evidence. For tab captures it also
 * computes a digest that binds the capture to one document of one tab.
 */
#include "runner/confirmed_capture.h"

#include "api/records/content_hash.h"
#include "core/text/number_text.h"

namespace bv {
CaptureSource CaptureSource::tab(std::string origin, std::string path, std::optional<std::string> title,
                                 std::int64_t tabId, std::int64_t frameId, std::string documentId) {
  return {Tab{std::move(origin), std::move(path), std::move(title), tabId, frameId, std::move(documentId)}};
}

CaptureSource CaptureSource::local(CaptureKind kind, std::string label) { return {Local{kind, std::move(label)}}; }

std::optional<std::string> ConfirmedCapture::documentBinding() const {
  const CaptureSource::Tab* tab = source.asTab();
  if (!tab) return std::nullopt;
  // Tab 7, frame 0 and document "abc" give the input "7|0|abc", so the result is "sha256:"
  // followed by that string's hex digest.
  const std::string bound = text::decimal(tab->tabId) + "|" + text::decimal(tab->frameId) + "|" + tab->documentId;
  return "sha256:" + ContentHash::sha256Hex(bound);
}

}  // namespace bv
