#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/node.h"
#include "core/json/value.h"
#include "core/settings/defaults.h"

namespace bv {

// A device this computer signed out of (or unpaired) while the server could
// not be told: the workspace still lists it. What revokes it, its key and
// session, stays in a key store of its own named by `slot`; the settings
// hold only this record, never a secret.
struct PendingRevoke {
  std::string slot;
  // Where it is listed: the workspace whose Devices page shows it.
  std::string workspaceSlug;
  // The server has revoked it; only its secrets are left to delete, and it
  // is never sent again.
  bool revoked = false;
  bool operator==(const PendingRevoke&) const = default;
};

// The user default that holds the records, oldest first.
inline constexpr std::string_view kPendingRevokesKey = "BvPendingDeviceRevokes.v1";

json::Value encode(const PendingRevoke& revoke);
PendingRevoke decodePendingRevoke(const json::Node& node);

// The records in the settings; none when there are none, and none (said in
// the log) when they cannot be read.
std::vector<PendingRevoke> readPendingRevokes(const Defaults& defaults);
// Writes the records; no records removes the key.
void writePendingRevokes(Defaults& defaults, const std::vector<PendingRevoke>& revokes);

// The key-store name of a device's kept secrets: fixed by its id, so that a
// sign-out tried again keeps them in the same place, and made of hex digits
// whatever the server's id holds.
std::string pendingRevokeSlot(std::string_view deviceId);

}  // namespace bv
