/*
 * Writes one warning to the localtools log naming the current failure and what happens next.
 */
#include "localtools/approval_prompting.h"

#include <exception>

#include "core/errors/failure_text.h"
#include "core/log/log.h"

namespace bv {

void logFailedApprovalPrompt(std::string_view next) {
  log::warning(log::domain::localtools, "approval prompt failed: " + currentFailureText() + "; " + std::string(next));
}

}  // namespace bv
