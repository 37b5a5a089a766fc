#pragma once

namespace bv {

// Whether a locked keyring keeps this computer's saved session out of reach.
// A locked keyring may hold a pairing: it is neither paired nor unpaired.
enum class KeyringState {
  available,  // nothing locked stands in the way (or no keyring is used)
  locked,     // the keyring stayed locked when the session was read
  unlocking,  // asked to unlock; its prompt may be open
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
