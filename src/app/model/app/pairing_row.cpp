/*
 * Builds the PairingRow from the model's observables, first match wins. A blocked sign-out comes
 * first, then a keyring that is not available while unpaired, then the pairing offer, which shows
 * only when signed in and unpaired. pairingRowFor sets underWay on whichever row won, and
 * performPairingRow turns a chosen offer back into one model call.
 */
#include "app/model/app/pairing_row.h"

#include <utility>

#include "app/model/app/app_model.h"

namespace bv {

std::string_view keyringLine(KeyringState keyring) {
  switch (keyring) {
    case KeyringState::unlocking: return kKeyringUnlockingLine;
    case KeyringState::waiting: return kKeyringWaitingLine;
    case KeyringState::available:
    // Available shares the locked line; keyringRow, the one caller here, is never reached with it.
    case KeyringState::locked: break;
  }
  return kKeyringLockedLine;
}

namespace {

PairingRow keyringRow(KeyringState keyring) {
  PairingRow row;
  row.visible = true;
  row.offer = PairingRow::Offer::unlockKeyring;
  // The button works only on a locked keyring; while unlocking or waiting it stays off and only
  // the line changes.
  row.enabled = keyring == KeyringState::locked;
  row.statusLine = std::string(keyringLine(keyring));
  row.title = std::string(kUnlockKeyringTitle);
  row.label = std::string(kUnlockKeyringLabel);
  return row;
}

// A sign-out that could not delete the secrets, and the way on.
PairingRow blockedSignOutRow(const AppModel& model, const SignOutState& signOut) {
  PairingRow row;
  row.visible = true;
  row.statusLine = signOut.message;
  // Shown as a failure: the sign-out did not happen.
  row.failure = signOut.message;
  row.retryTitle = std::string(model.signOutPending() ? kSignOutTitle : kUnpairTitle);
  if (signOut.kind == SignOutState::Kind::keyringLocked) {
    const KeyringState keyring = model.keyring.get();
    row.offer = PairingRow::Offer::unlockKeyring;
    row.enabled = keyring == KeyringState::locked;
    // While unlocking, both the failure and the status line say so in place of the sign-out
    // message.
    if (keyring == KeyringState::unlocking) row.failure = row.statusLine = std::string(kKeyringUnlockingLine);
    row.title = std::string(kUnlockKeyringTitle);
    row.label = std::string(kUnlockKeyringLabel);
  } else {
    row.offer = PairingRow::Offer::retrySignOut;
    row.enabled = true;
    // The retry becomes the main button, so the second title is cleared and the same action is not
    // offered twice.
    row.title = std::exchange(row.retryTitle, {});
    row.label = row.title;
  }
  return row;
}

PairingRow rowFor(const AppModel& model, bool paired) {
  if (const SignOutState signOut = model.signOutState.get(); signOut.blocked())
    return blockedSignOutRow(model, signOut);
  // A paired computer skips this check: its keyring state alone does not put the keyring row in
  // front of it.
  if (const KeyringState keyring = model.keyring.get(); keyring != KeyringState::available && !paired) {
    return keyringRow(keyring);
  }
  PairingRow row;
  // Every field below keeps its default when the row is hidden, so a hidden row compares equal to
  // PairingRow{}.
  row.visible = model.phase.get().kind == AppPhase::Kind::signedIn && !paired;
  if (!row.visible) return row;
  row.statusLine = std::string(model.sessionEnded.get() ? kSessionEndedLine : kNotPairedLine);
  row.title = std::string(kPairThisMacTitle);
  row.label = std::string(kPairThisMacLabel);
  const PairingPhase pairing = model.pairingPhase.get();
  // While the browser step waits, pairing again starts over, and it can be
  // cancelled: its page may never load.
  row.enabled = pairing.kind != PairingPhase::Kind::exchanging && model.currentWorkspaceSlug().has_value();
  if (pairing.kind == PairingPhase::Kind::failed) {
    row.failure = pairing.message;
    row.failureIsOwnCancel = cancelledByUser(pairing);
  }
  if (pairing.kind == PairingPhase::Kind::prompting) {
    // A message given while prompting replaces the default instruction; the Cancel button is
    // offered either way.
    row.statusLine = pairing.message.empty() ? std::string(kPairingInBrowserLine) : pairing.message;
    row.second = PairingRow::Offer::cancelPairing;
    row.retryTitle = std::string(kCancelTitle);
  }
  return row;
}

}  // namespace

PairingRow pairingRowFor(const AppModel& model, bool paired) {
  PairingRow row = rowFor(model, paired);
  const auto pairing = model.pairingPhase.get().kind;
  // Set after rowFor so that every kind of row gets it, but only a visible row can be under way,
  // and offered() then hides it.
  row.underWay = row.visible && (pairing == PairingPhase::Kind::preparing || pairing == PairingPhase::Kind::exchanging);
  return row;
}

std::string statusTextFor(const AppModel& model, bool paired, std::string runnerText) {
  if (!paired && model.phase.get().kind == AppPhase::Kind::welcome) return std::string(kSignedOutStatus);
  return runnerText;
}

bool cancelledByUser(const PairingPhase& pairing) {
  // Recognised by the exact sentence only: a cancel worded any other way counts as a real failure.
  return pairing.kind == PairingPhase::Kind::failed && pairing.message == kApprovalCancelledLine;
}

void performPairingRow(AppModel& model, PairingRow::Offer offer) {
  if (offer == PairingRow::Offer::unlockKeyring) {
    model.unlockKeyring();
  } else if (offer == PairingRow::Offer::retrySignOut) {
    model.retrySignOut();
  } else if (offer == PairingRow::Offer::cancelPairing) {
    model.cancelPairingApproval();
  } else {
    // Offer::pair falls here, and so does any value not matched above.
    model.pairCurrentWorkspace();
  }
}

}  // namespace bv
