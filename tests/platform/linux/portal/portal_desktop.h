#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/dbus/dbus_test_bus.h"
#include "support/temp_dir.h"

namespace bv::test {

// The desktop's side of global shortcuts on a private bus: the real portal
// frontend (xdg-desktop-portal), given only the test's own GlobalShortcuts
// backend (global_shortcuts_backend.py), or no backend at all.
class PortalDesktop {
 public:
  explicit PortalDesktop(bool withBackend = true);
  PortalDesktop(const PortalDesktop&) = delete;
  PortalDesktop& operator=(const PortalDesktop&) = delete;

  bool ready() const { return ready_; }
  const std::string& address() const { return bus_.address(); }
  std::string log() const { return bus_.log(); }

  // The backend, as the user's desktop would act: a press of `id` in every
  // session that bound it (how many), a key the desktop assigns instead of
  // the one preferred, a key changed later, answers held back (all, or
  // only those to `method` until holdAnswers(false)), binds that bind no
  // key (the user picks one later), binds that fail.
  unsigned activate(const std::string& id);
  void assignTrigger(const std::string& trigger);
  void changeTrigger(const std::string& id, const std::string& trigger);
  void holdAnswers(bool hold);
  void holdAnswersTo(const std::string& method);
  void bindNothing(bool nothing);
  void failBinds(bool fail);
  // The open sessions, each with the ids it bound, and the closed ones.
  std::map<std::string, std::vector<std::string>> sessions();
  std::vector<std::string> closedSessions();

 private:
  DBusTestBus bus_;
  TempDir portals_;
  std::optional<ChildProcess> backend_;
  std::optional<ChildProcess> frontend_;
  bool ready_ = false;
};

}  // namespace bv::test
