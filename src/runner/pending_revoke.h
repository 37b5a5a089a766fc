#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/node.h"
#include "core/json/value.h"
#include "core/settings/defaults.h"

namespace bv {

// Where a kept device's key and session are. A record from before stores
// were named says neither: whichever holds them, and when the keyring does
// not answer, not known.
enum class KeptIn { keyring, files, either };

// How far the server has come with a kept device.
enum class RevokeAnswer {
  // Not told yet: it did not answer, or nobody asked it.
  none,
  // It answered and would not revoke it (403, another 4xx): it is asked
  // again now and then, which tells once the user removed it on the Devices
  // page, and the secrets stay until then or until the user dismisses it.
  refused,
  // Revoked, or the session is over there: only its secrets are left to
  // delete, and nothing is sent again.
  revoked,
};

// A device this computer signed out of (or unpaired) that its workspace
// still lists: the server did not answer the revoke, or refused it. What
// revokes it, its key and session, stays in a key store of its own named by
// `slot`; the settings hold only this record, never a secret.
struct PendingRevoke {
  std::string slot;
  // Where it is listed: the workspace whose Devices page shows it.
  std::string workspaceSlug;
  // The server it belongs to; its secrets are never sent to another.
  std::string origin;
  KeptIn keptIn = KeptIn::either;
  RevokeAnswer answer = RevokeAnswer::none;
  bool operator==(const PendingRevoke&) const = default;
};

// The user default that holds the records, oldest first.
inline constexpr std::string_view kPendingRevokesKey = "BvPendingDeviceRevokes.v1";

json::Value encode(const PendingRevoke& revoke);
// A record written before origins and stores were named belongs to
// `origin` (the app's own) and is kept in either store.
PendingRevoke decodePendingRevoke(const json::Node& node, std::string_view origin);

// The records in the settings that this version reads; a record it cannot
// read (said in the log) is left out, and kept as it stands.
std::vector<PendingRevoke> readPendingRevokes(const Defaults& defaults, std::string_view origin);
// Writes the records, followed by those stored that this version cannot
// read, as they stand: never dropped, since they name secrets kept for a
// device. Nothing to write removes the key.
void writePendingRevokes(Defaults& defaults, const std::vector<PendingRevoke>& revokes);

// The key-store name of a device's kept secrets: fixed by its id, so that a
// sign-out tried again keeps them in the same place, and made of hex digits
// whatever the server's id holds.
std::string pendingRevokeSlot(std::string_view deviceId);

}  // namespace bv
