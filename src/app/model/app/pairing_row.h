#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/model/app/app_phase.h"
#include "runner/runner_controlling.h"

namespace bv {

class AppModel;

// What the tray panel and the main window offer while this computer is not
// paired. Signed in: "Pair this computer…", which asks the model to pair with the
// current workspace whether or not pairing was offered there before, and
// under it the last attempt's failure until the next attempt. While a
// locked keyring keeps the saved pairing out of reach (in any phase):
// "Unlock…", which asks for the keyring again; no pairing is offered then.
//
// While a sign-out (or unpairing) could not delete this computer's secrets,
// the row says why, in any phase and paired or not: "Unlock…" for a locked
// keyring, which finishes it once unlocked, and the request again.
struct PairingRow {
  enum class Offer { pair, unlockKeyring, retrySignOut, cancelPairing };

  bool visible = false;
  Offer offer = Offer::pair;
  // Off without a workspace on screen, while the browser approval or the
  // exchange is under way, and while the keyring is being unlocked.
  bool enabled = false;
  // The line beside the button: "Not paired", or why the keyring stands in
  // the way. The failure, when there is one, shows in its place.
  std::string statusLine;
  // The button and its accessible name.
  std::string title;
  std::string label;
  std::optional<std::string> failure;
  // A second button beside the first: the sign-out again ("Sign out", or
  // "Unpair" after an unpairing), or "Cancel" while the browser step
  // waits; none when its title is empty.
  Offer second = Offer::retrySignOut;
  std::string retryTitle;
  // The failure is the user's own cancel of the browser step: it is told,
  // never shown as an error.
  bool failureIsOwnCancel = false;
  // A pairing is being prepared or its code exchanged, which the start
  // screen and the browser already show.
  bool underWay = false;
  bool operator==(const PairingRow&) const = default;

  // The row as the main window's bar, the tray panel and the tray's menu
  // offer it: hidden while a pairing is under way, so that nothing invites
  // a second one. The settings show it whole.
  PairingRow offered() const { return underWay ? PairingRow{} : *this; }
};

inline constexpr std::string_view kPairThisMacTitle = "Pair this computer…";
inline constexpr std::string_view kPairThisMacLabel = "Pair this computer";
inline constexpr std::string_view kNotPairedLine = "Not paired";
// In its place once the workspace ended this computer's session.
inline constexpr std::string_view kSessionEndedLine =
    "Not paired: the workspace ended this computer’s session. Pair it again to go on.";
// The status while signed out, where the runner's would say "Not paired".
inline constexpr std::string_view kSignedOutStatus = "Signed out";
inline constexpr std::string_view kUnlockKeyringTitle = "Unlock…";
inline constexpr std::string_view kUnlockKeyringLabel = "Unlock the keyring";
inline constexpr std::string_view kKeyringLockedLine =
    "Your keyring is locked, so Brivanta can’t read this computer’s pairing. Unlock it to go on.";
inline constexpr std::string_view kKeyringUnlockingLine = "Waiting for your keyring to be unlocked…";
// A keyring that has not answered yet (a busy login): what it holds is not known.
inline constexpr std::string_view kKeyringWaitingLine =
    "Waiting for your keyring to answer. Brivanta reads this computer’s pairing once it does.";
// The line for a keyring that stands in the way: locked, unlocking or not answering.
std::string_view keyringLine(KeyringState keyring);
inline constexpr std::string_view kSignOutTitle = "Sign out";
inline constexpr std::string_view kCancelTitle = "Cancel";
inline constexpr std::string_view kPairingInBrowserLine =
    "Approve this computer in your browser. If the page couldn't reach your workspace, check your connection and "
    "choose Pair this computer… again.";
inline constexpr std::string_view kUnpairTitle = "Unpair";
inline constexpr std::string_view kApprovalCancelledLine = "Browser approval was cancelled.";

// The pairing ended because the user cancelled its browser step.
bool cancelledByUser(const PairingPhase& pairing);

// The row for the model's state and `paired`, the runner controller's. The
// model publishes it (`AppModel::pairingRow`), which every surface follows.
PairingRow pairingRowFor(const AppModel& model, bool paired);

// The runner's status line as every surface shows it: signed out and not
// paired, it says signed out.
std::string statusTextFor(const AppModel& model, bool paired, std::string runnerText);

// What the row's button does: pairs, or asks for the keyring again.
void performPairingRow(AppModel& model, PairingRow::Offer offer);

}  // namespace bv
