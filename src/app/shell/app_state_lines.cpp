/*
 * Turns the app model's and the runner's observable states into one line per change, naming each
 * enum kind through the small tables below and handing the line to `say`. Every subscription goes
 * back to the caller: the lines keep coming while the caller holds the vector, and stop once it
 * drops them. The keyring line follows two values at once and is said only when its text differs
 * from the last one said.
 */
#include "app/shell/app_state_lines.h"

#include <memory>
#include <utility>

namespace bv {

namespace {

// Each table pairs a kind with the name its line uses; a kind missing from its table is named "?".
constexpr std::pair<AppPhase::Kind, const char*> kPhases[] = {
    {AppPhase::Kind::welcome, "welcome"},   {AppPhase::Kind::failed, "failed"},
    {AppPhase::Kind::starting, "starting"}, {AppPhase::Kind::finishingSignIn, "finishingSignIn"},
    {AppPhase::Kind::signedIn, "signedIn"},
};
constexpr std::pair<PairingPhase::Kind, const char*> kPairings[] = {
    {PairingPhase::Kind::idle, "idle"},           {PairingPhase::Kind::preparing, "preparing"},
    {PairingPhase::Kind::prompting, "prompting"}, {PairingPhase::Kind::exchanging, "exchanging"},
    {PairingPhase::Kind::paired, "paired"},       {PairingPhase::Kind::failed, "failed"},
};
constexpr std::pair<KeyringState, const char*> kKeyrings[] = {{KeyringState::available, "available"},
                                                              {KeyringState::locked, "locked"},
                                                              {KeyringState::unlocking, "unlocking"},
                                                              {KeyringState::waiting, "waiting"}};
constexpr std::pair<SignOutState::Kind, const char*> kSignOuts[] = {
    {SignOutState::Kind::none, "none"},
    {SignOutState::Kind::signingOut, "signingOut"},
    {SignOutState::Kind::keyringLocked, "keyringLocked"},
    {SignOutState::Kind::failed, "failed"},
    {SignOutState::Kind::signedOut, "signedOut"}};

template <class Table, class Kind>
std::string nameOf(const Table& table, Kind kind) {
  // A linear scan, first match wins; the tables hold four to six entries.
  for (const auto& [k, name] : table) {
    if (k == kind) return name;
  }
  // For example a kind added to its enum but not to the table gives "pairing ?".
  return "?";
}

}  // namespace

std::vector<Subscription> followAppStates(AppModel& model, RunnerController& runner,
                                          std::function<void(const std::string&)> say) {
  std::vector<Subscription> subscriptions;
  subscriptions.push_back(model.phase.subscribe([say](const AppPhase& phase) {
    // With kind failed, message "timed out" and notice "retry", this gives "phase failed: timed
    // out: retry"; an empty message and no notice leave just "phase failed".
    std::string line = "phase " + nameOf(kPhases, phase.kind);
    if (!phase.message.empty()) line += ": " + phase.message;
    if (phase.notice) line += ": " + *phase.notice;
    say(line);
  }));
  subscriptions.push_back(model.pairingPhase.subscribe([say](const PairingPhase& pairing) {
    std::string line = "pairing " + nameOf(kPairings, pairing.kind);
    if (!pairing.message.empty()) line += ": " + pairing.message;
    say(line);
  }));
  // Named once the saved session was read: till then the keyring may be
  // locked with its prompt open. The runner's own values, set together.
  const auto keyringLine = [say, &runner, last = std::make_shared<std::string>()](const auto&) {
    // Both subscriptions below copy this closure, and the copies share `last` through the shared
    // pointer, so either value changing without changing the text says nothing. `runner` is held
    // by reference and must outlive the subscriptions.
    const std::string line = runner.sessionRestored().get()
                                 ? "keyring " + nameOf(kKeyrings, runner.keyringState().get())
                                 : "keyring unknown: reading the saved session";
    // While the session is unread, a keyring change from locked to unlocking keeps the same
    // "unknown" text and is not said again.
    if (line == *last) return;
    *last = line;
    say(line);
  };
  subscriptions.push_back(runner.keyringState().subscribe(keyringLine));
  subscriptions.push_back(runner.sessionRestored().subscribe(keyringLine));
  subscriptions.push_back(model.signOutState.subscribe([say](const SignOutState& state) {
    // A finished sign-out that never reached the server reads "signOut signedOut: server
    // unreached".
    say("signOut " + nameOf(kSignOuts, state.kind) + (state.serverReached ? "" : ": server unreached"));
  }));
  return subscriptions;
}

}  // namespace bv
