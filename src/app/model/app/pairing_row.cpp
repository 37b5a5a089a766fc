#include "app/model/app/pairing_row.h"

namespace bv {

namespace {

PairingRow keyringRow(KeyringState keyring) {
  PairingRow row;
  row.visible = true;
  row.offer = PairingRow::Offer::unlockKeyring;
  row.enabled = keyring == KeyringState::locked;
  row.statusLine = std::string(row.enabled ? kKeyringLockedLine : kKeyringUnlockingLine);
  row.title = std::string(kUnlockKeyringTitle);
  row.label = std::string(kUnlockKeyringLabel);
  return row;
}

}  // namespace

PairingRow pairingRow(const AppModel& model, bool paired) {
  if (const KeyringState keyring = model.keyring.get(); keyring != KeyringState::available && !paired) {
    return keyringRow(keyring);
  }
  PairingRow row;
  row.visible = model.phase.get().kind == AppPhase::Kind::signedIn && !paired;
  if (!row.visible) return row;
  row.statusLine = std::string(kNotPairedLine);
  row.title = std::string(kPairThisMacTitle);
  row.label = std::string(kPairThisMacLabel);
  const PairingPhase pairing = model.pairingPhase.get();
  const bool busy = pairing.kind == PairingPhase::Kind::prompting || pairing.kind == PairingPhase::Kind::exchanging;
  row.enabled = !busy && model.currentWorkspaceSlug().has_value();
  if (pairing.kind == PairingPhase::Kind::failed) row.failure = pairing.message;
  return row;
}

void performPairingRow(AppModel& model, PairingRow::Offer offer) {
  if (offer == PairingRow::Offer::unlockKeyring) {
    model.unlockKeyring();
  } else {
    model.pairCurrentWorkspace();
  }
}

PairingRow offeredPairingRow(const AppModel& model, bool paired) {
  switch (model.pairingPhase.get().kind) {
    case PairingPhase::Kind::preparing:
    case PairingPhase::Kind::prompting:
    case PairingPhase::Kind::exchanging: return {};
    default: return pairingRow(model, paired);
  }
}

}  // namespace bv
