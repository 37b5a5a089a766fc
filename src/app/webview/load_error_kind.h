#pragma once

#include <glib.h>

#include "app/model/web/workspace_web_view.h"

namespace bv::webview {

// How the model tells an engine's load failure apart: a load replaced by a
// newer one, a frame load the policy or a download interrupted, or anything
// else.
NavigationErrorKind navigationErrorKind(const GError* error);

}  // namespace bv::webview
