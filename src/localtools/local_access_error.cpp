#include "localtools/local_access_error.h"

namespace bv {

std::string describe(LocalAccessError::Case kind, const std::string& payload) {
  using Case = LocalAccessError::Case;
  switch (kind) {
    case Case::unknownScope:
      if (payload.empty()) {
        return "No approved local folders on this Mac. Approve a folder in Brivanta Settings (Ctrl+,) → Approved "
               "Local Folders.";
      }
      return "No approved local folder matches “" + payload +
             "”. Approve it in Brivanta Settings (Ctrl+,) → Approved Local Folders.";
    case Case::invalidPath: return "Invalid local path: " + payload;
    case Case::pathEscape: return "Path “" + payload + "” escapes the approved folder boundary.";
    case Case::deniedSensitiveFile: return "Access to sensitive file “" + payload + "” is blocked.";
    case Case::readOnlyFolder:
      return "Folder “" + payload +
             "” is currently read-only. Enable Read & write in Brivanta Settings (Ctrl+,) → Approved Local Folders.";
    case Case::bookmarkUnavailable:
      return "Saved folder permission is no longer available (" + payload +
             "). Re-approve the folder in Brivanta Settings (Ctrl+,).";
    case Case::unreadable:
    case Case::tooLarge:
    case Case::commandFailed: return payload;
  }
  return payload;
}

std::string userDescription(const LocalAccessError& error) {
  return error.kind() == LocalAccessError::Case::invalidPath ? error.payload() : error.what();
}

LocalAccessError::LocalAccessError(Case kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

}  // namespace bv
