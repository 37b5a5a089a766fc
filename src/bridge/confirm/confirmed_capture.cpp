/*
 * Builds capture sources and derives a document binding for tab captures: the text "sha256:"
 * followed by a SHA-256 hex digest of the tab id, frame id and document id. Local captures have no
 * binding.
 */
#include "bridge/confirm/confirmed_capture.h"

#include <charconv>

#include "api/content_hash.h"

namespace bv {
namespace {

// Any int64 fits in 20 characters with its sign, so 24 bytes never run short and to_chars needs no
// error check.
std::string decimal(std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

}  // namespace

CaptureSource CaptureSource::tab(std::string origin, std::string path, std::optional<std::string> title,
                                 std::int64_t tabId, std::int64_t frameId, std::string documentId) {
  return {Tab{std::move(origin), std::move(path), std::move(title), tabId, frameId, std::move(documentId)}};
}

CaptureSource CaptureSource::local(CaptureKind kind, std::string label) { return {Local{kind, std::move(label)}}; }

std::optional<std::string> ConfirmedCapture::documentBinding() const {
  const CaptureSource::Tab* tab = source.asTab();
  if (!tab) return std::nullopt;
  // E.g. tab 12, frame 0, document "abc" hash the text "12|0|abc".
  const std::string bound = decimal(tab->tabId) + "|" + decimal(tab->frameId) + "|" + tab->documentId;
  return "sha256:" + ContentHash::sha256Hex(bound);
}

}  // namespace bv
