/*
 * Keeps the devices awaiting revocation as one JSON array in the user defaults. encode and
 * decodePendingRevoke map each record through the two enum tables, with fallbacks for older
 * records. storedRecords splits what is stored into readable records and unreadable values.
 * readPendingRevokes skips the unreadable values, and writePendingRevokes appends them back
 * unchanged after the new list.
 */
#include "runner/pending_revoke.h"

#include <iterator>
#include <optional>
#include <utility>

#include "core/crypto/sha256.h"
#include "core/json/codec.h"
#include "core/json/enum_table.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/kept/kept_elements.h"
#include "core/log/log.h"

namespace bv {

namespace {

// Each value maps to its stored text, and the same tables serve both encoding and decoding.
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
  // A record without "origin" takes the caller's origin.
  revoke.origin = node.optional("origin", [](const json::Node& n) { return n.string(); }).value_or(std::string(origin));
  if (const auto kept = node.optional("keptIn")) revoke.keptIn = json::decodeEnum(*kept, kStores);
  if (const auto answer = node.optional("answer")) {
    revoke.answer = json::decodeEnum(*answer, kAnswers);
  } else if (node["revoked"].boolean()) {
    revoke.answer = RevokeAnswer::revoked;
  }
  return revoke;
}

namespace {

// The records stored that this version reads, as they stand; the others go
// to `unreadable`, as they stand too. None when nothing is stored; a value
// that is no list at all is one unreadable record.
std::optional<json::Array> storedRecords(const Defaults& defaults, std::vector<json::Value>& unreadable) {
  const auto data = defaults.data(kPendingRevokesKey);
  if (!data) return std::nullopt;
  json::Value stored;
  try {
    stored = json::parse(*data);
  } catch (const json::DecodeError&) {
    // Text that is not JSON is kept as a JSON string, so it becomes one unreadable value that is
    // written back rather than lost.
    stored = json::Value(*data);
  }
  if (!stored.isArray()) {
    unreadable.push_back(std::move(stored));
    return json::Array{};
  }
  json::Array records = std::move(stored.asArray());
  // The probe discards what it decodes, with no origin of its own, because only whether decoding
  // succeeds matters.
  unreadable = takeUnreadable(records, [](const json::Node& record) { decodePendingRevoke(record, {}); });
  return records;
}

}  // namespace

std::vector<PendingRevoke> readPendingRevokes(const Defaults& defaults, std::string_view origin) {
  std::vector<json::Value> unreadable;
  const auto records = storedRecords(defaults, unreadable);
  // When nothing is stored, the result is empty and nothing is logged; a stored value that is no
  // list gives an empty result and a warning counting one.
  if (!records) return {};
  if (!unreadable.empty()) {
    log::warning(log::domain::runner, std::to_string(unreadable.size()) +
                                          " of the devices waiting to be revoked cannot be read from the settings; "
                                          "they are kept as they are, and the others are retried");
  }
  std::vector<PendingRevoke> out;
  out.reserve(records->size());
  for (const auto& record : *records) out.push_back(decodePendingRevoke(json::Node(record), origin));
  return out;
}

void writePendingRevokes(Defaults& defaults, const std::vector<PendingRevoke>& revokes) {
  // What this version cannot read names secrets all the same: written back
  // as it stands, after the records it can.
  std::vector<json::Value> unreadable;
  // Only the unreadable values are wanted here; the readable records are replaced wholesale by
  // `revokes`.
  storedRecords(defaults, unreadable);
  if (revokes.empty() && unreadable.empty()) {
    defaults.remove(kPendingRevokesKey);
    return;
  }
  json::Array records = json::arrayOf(revokes, [](const PendingRevoke& r) { return encode(r); });
  // Example: two new records and one unreadable value give a three-element array with the
  // unreadable value last.
  records.insert(records.end(), std::make_move_iterator(unreadable.begin()), std::make_move_iterator(unreadable.end()));
  defaults.setData(kPendingRevokesKey, json::write(json::Value(std::move(records))));
}

// Keeps 32 of the digest's 64 hex digits, so every slot is "revoke-" and 32 hex characters, 39 in
// all.
std::string pendingRevokeSlot(std::string_view deviceId) { return "revoke-" + sha256Hex(deviceId).substr(0, 32); }

}  // namespace bv
