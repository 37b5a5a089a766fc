#pragma once

namespace bv {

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
};

// A runner that is never paired and ignores every request.
class NullRunner final : public RunnerControlling {
 public:
  bool isPaired() const override { return false; }
  void pause() override {}
  void resume() override {}
  void signOut() override {}
};

}  // namespace bv
