#include "runner/pending_revoke.h"

#include <utility>

#include "core/crypto/sha256.h"
#include "core/json/codec.h"
#include "core/json/enum_table.h"
#include "core/log/log.h"

namespace bv {

namespace {

constexpr std::pair<std::string_view, KeptIn> kStores[] = {
    {"keyring", KeptIn::keyring}, {"files", KeptIn::files}, {"either", KeptIn::either}};
constexpr std::pair<std::string_view, RevokeAnswer> kAnswers[] = {
    {"none", RevokeAnswer::none}, {"refused", RevokeAnswer::refused}, {"revoked", RevokeAnswer::revoked}};

}  // namespace

json::Value encode(const PendingRevoke& revoke) {
  return json::Object{
      {"slot", revoke.slot},
      {"workspaceSlug", revoke.workspaceSlug},
      {"origin", revoke.origin},
      {"keptIn", std::string(json::enumText(revoke.keptIn, kStores))},
      {"answer", std::string(json::enumText(revoke.answer, kAnswers))},
      // Read by the versions before the answer had three values.
      {"revoked", revoke.answer == RevokeAnswer::revoked},
  };
}

PendingRevoke decodePendingRevoke(const json::Node& node, std::string_view origin) {
  PendingRevoke revoke;
  revoke.slot = node["slot"].string();
  revoke.workspaceSlug = node["workspaceSlug"].string();
  revoke.origin = node.optional("origin", [](const json::Node& n) { return n.string(); }).value_or(std::string(origin));
  if (const auto kept = node.optional("keptIn")) revoke.keptIn = json::decodeEnum(*kept, kStores);
  if (const auto answer = node.optional("answer")) {
    revoke.answer = json::decodeEnum(*answer, kAnswers);
  } else if (node["revoked"].boolean()) {
    revoke.answer = RevokeAnswer::revoked;
  }
  return revoke;
}

std::vector<PendingRevoke> readPendingRevokes(const Defaults& defaults, std::string_view origin) {
  const auto data = defaults.data(kPendingRevokesKey);
  if (!data) return {};
  try {
    return json::decodeText(*data, [origin](const json::Node& n) {
      return n.arrayOf([origin](const json::Node& one) { return decodePendingRevoke(one, origin); });
    });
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
