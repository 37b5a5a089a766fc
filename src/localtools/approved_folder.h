#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// A folder the user approved for the local tools.
struct ApprovedFolder {
  std::string id;                           // "fld_" and 8 lower-case hexadecimal digits
  std::string displayName;                  // what the user and the agent call it
  std::string pathSummary;                  // full path, home abbreviated to "~"; shown only
  std::optional<std::string> bookmarkData;  // bytes, see folder_bookmark.h
  bool readOnly = false;
  std::string addedAt;  // ISO 8601, whole seconds, UTC
  bool operator==(const ApprovedFolder&) const = default;
};

// "bookmarkData" is Base64 and absent when there is none.
json::Value encode(const ApprovedFolder& folder);
ApprovedFolder decodeApprovedFolder(const json::Node& node);

// The persistent form: the whole list as one JSON array.
std::string encodeApprovedFolders(const std::vector<ApprovedFolder>& folders);
// None when the bytes are not such an array (one bad record spoils all).
std::optional<std::vector<ApprovedFolder>> decodeApprovedFolders(std::string_view data);

}  // namespace bv
