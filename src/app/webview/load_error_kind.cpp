/*
 * Maps a load's GError to the model's kind by looking up its domain and code in a small table; a
 * null error or any unmatched pair counts as other.
 */
#include "app/webview/load_error_kind.h"

#include <webkit2/webkit2.h>

namespace bv::webview {

NavigationErrorKind navigationErrorKind(const GError* error) {
  if (!error) return NavigationErrorKind::other;
  struct Known {
    GQuark domain;
    int code;
    NavigationErrorKind kind;
  };
  const Known known[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, NavigationErrorKind::cancelled},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       NavigationErrorKind::frameLoadInterrupted},
  };
  for (const auto& entry : known) {
    // Both must match, because a GError code only means something within its own domain.
    if (error->domain == entry.domain && error->code == entry.code) return entry.kind;
  }
  return NavigationErrorKind::other;
}

}  // namespace bv::webview
