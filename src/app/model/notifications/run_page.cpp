/*
 * Builds the URL of a run's page, or nothing when the slug or the run id is not a safe path
 * segment.
 */
#include "app/model/notifications/run_page.h"

#include "app/model/app/path_segment.h"
#include "app/model/app/url_encoding.h"

namespace bv {

std::optional<std::string> runPageURL(std::string_view origin, std::string_view slug, std::string_view runId) {
  if (!isSafePathSegment(slug) || !isSafePathSegment(runId)) return std::nullopt;
  // The path is built as "/w/<slug>/agent/runs/<runId>", passed through encodePath and appended to
  // the origin.
  return std::string(origin) + encodePath("/w/" + std::string(slug) + "/agent/runs/" + std::string(runId));
}

}  // namespace bv
