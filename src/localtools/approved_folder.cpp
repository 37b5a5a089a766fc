/*
 * Converts approved folders to and from JSON: each folder becomes one object whose bookmark bytes
 * travel as Base64, and the whole list is stored as one array that decodes all or nothing.
 */
#include "localtools/approved_folder.h"

#include "core/crypto/base64.h"
#include "core/json/codec.h"

namespace bv {

json::Value encode(const ApprovedFolder& folder) {
  json::Object out{
      {"id", folder.id},
      {"displayName", folder.displayName},
      {"pathSummary", folder.pathSummary},
      {"readOnly", folder.readOnly},
      {"addedAt", folder.addedAt},
  };
  // The key is left out when there are no bookmark bytes, so decoding reads it back as absent
  // rather than as an empty value.
  if (folder.bookmarkData) out.emplace("bookmarkData", base64Encode(*folder.bookmarkData));
  return out;
}

ApprovedFolder decodeApprovedFolder(const json::Node& node) {
  ApprovedFolder folder;
  folder.id = node["id"].string();
  folder.displayName = node["displayName"].string();
  folder.pathSummary = node["pathSummary"].string();
  folder.bookmarkData = node.optional("bookmarkData", [](const json::Node& n) {
    auto bytes = base64Decode(n.string());
    // Text that is not valid Base64 is reported through the node as corrupted data, rather than
    // decoding to some value.
    if (!bytes) n.fail(json::DecodeError::Kind::dataCorrupted, "Encountered Data is not valid Base64.");
    return *bytes;
  });
  folder.readOnly = node["readOnly"].boolean();
  folder.addedAt = node["addedAt"].string();
  return folder;
}

std::string encodeApprovedFolders(const std::vector<ApprovedFolder>& folders) {
  // Written as the platform's default encoder writes, slashes escaped.
  return json::write(json::arrayOf(folders, [](const ApprovedFolder& f) { return encode(f); }),
                     {.escapeSlashes = true});
}

std::optional<std::vector<ApprovedFolder>> decodeApprovedFolders(std::string_view data) {
  try {
    return json::decodeText(data, [](const json::Node& n) { return n.arrayOf(decodeApprovedFolder); });
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

}  // namespace bv
