#include "localtools/approval_prompting.h"

#include <exception>

#include "core/log/log.h"

namespace bv {

void logFailedApprovalPrompt(std::string_view next) {
  std::string reason = "unknown error";
  try {
    throw;
  } catch (const std::exception& error) {
    reason = error.what();
  } catch (...) {
    // Not a standard exception: nothing more to say about it.
  }
  log::warning(log::domain::localtools, "approval prompt failed: " + reason + "; " + std::string(next));
}

}  // namespace bv
