#include "runner/pending_revoke.h"

#include "core/crypto/sha256.h"
#include "core/json/codec.h"
#include "core/log/log.h"

namespace bv {

json::Value encode(const PendingRevoke& revoke) {
  return json::Object{
      {"slot", revoke.slot},
      {"workspaceSlug", revoke.workspaceSlug},
      {"revoked", revoke.revoked},
  };
}

PendingRevoke decodePendingRevoke(const json::Node& node) {
  PendingRevoke revoke;
  revoke.slot = node["slot"].string();
  revoke.workspaceSlug = node["workspaceSlug"].string();
  revoke.revoked = node["revoked"].boolean();
  return revoke;
}

std::vector<PendingRevoke> readPendingRevokes(const Defaults& defaults) {
  const auto data = defaults.data(kPendingRevokesKey);
  if (!data) return {};
  try {
    return json::decodeText(*data, [](const json::Node& n) { return n.arrayOf(decodePendingRevoke); });
  } catch (const json::DecodeError& error) {
    log::warning(log::domain::runner,
                 std::string("the devices waiting to be revoked cannot be read from the settings (") + error.what() +
                     "); none are retried");
    return {};
  }
}

void writePendingRevokes(Defaults& defaults, const std::vector<PendingRevoke>& revokes) {
  if (revokes.empty()) {
    defaults.remove(kPendingRevokesKey);
    return;
  }
  defaults.setData(kPendingRevokesKey,
                   json::write(json::arrayOf(revokes, [](const PendingRevoke& r) { return encode(r); })));
}

std::string pendingRevokeSlot(std::string_view deviceId) { return "revoke-" + sha256Hex(deviceId).substr(0, 32); }

}  // namespace bv
