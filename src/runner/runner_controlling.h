#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace bv {

// Whether a locked keyring keeps this computer's saved session out of reach.
// A locked keyring may hold a pairing: it is neither paired nor unpaired.
enum class KeyringState {
  available,  // nothing locked stands in the way (or no keyring is used)
  locked,     // the keyring stayed locked when the session was read
  unlocking,  // asked to unlock; its prompt may be open
  waiting,    // it has not answered yet: what it holds is not known
};

// Where this computer's last sign-out (or unpairing) stands. One asked for
// goes on until the key and the tokens are deleted: till then the runner
// stays stopped, also across restarts, and nothing says signed out.
struct SignOutState {
  enum class Kind {
    none,           // none asked for since the start or the last pairing
    signingOut,     // revoking and deleting
    keyringLocked,  // the keyring stayed locked; unlocking it finishes the sign-out
    failed,         // the secrets could not be deleted; asked again, it tries again
    signedOut,      // nothing of this computer is stored any more
  };
  Kind kind = Kind::none;
  // keyringLocked and failed: the sentence for the user.
  std::string message;
  // signedOut: whether the server revoked this device (else it stays listed
  // among the workspace's devices).
  bool serverReached = true;
  // Counts the sign-outs that ended: one ending as the last did is news.
  std::uint64_t attempt = 0;

  static SignOutState of(Kind kind, std::string message = {}) { return {kind, std::move(message), true, 0}; }
  static SignOutState signedOut(bool serverReached) { return {Kind::signedOut, {}, serverReached, 0}; }

  bool blocked() const { return kind == Kind::keyringLocked || kind == Kind::failed; }
  // Asked for and not ended: nothing may speak for this computer meanwhile.
  bool waits() const { return kind == Kind::signingOut || blocked(); }
  bool operator==(const SignOutState&) const = default;
};

// How the app model and the application drive this computer's runner. The
// runner controller adopts it. Main thread; each operation starts its work
// and returns at once.
class RunnerControlling {
 public:
  virtual ~RunnerControlling() = default;
  // This computer holds a device session.
  virtual bool isPaired() const = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void signOut() = 0;
  // While the keyring is locked: reads the saved session again, which asks
  // the user to unlock the keyring. Nothing otherwise.
  virtual void unlockKeyring() = 0;
};

// A runner that is never paired and ignores every request.
class NullRunner final : public RunnerControlling {
 public:
  bool isPaired() const override { return false; }
  void pause() override {}
  void resume() override {}
  void signOut() override {}
  void unlockKeyring() override {}
};

}  // namespace bv
