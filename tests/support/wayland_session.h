#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bv {
class JSONValue;
}

namespace bv::test {

// A headless Wayland session of the test's own: sway with no input or
// output devices, and, when asked, the desktop portal on the test's private
// session bus with the wlroots backend (Screenshot) and the GTK one (Access,
// which the frontend wants beside Screenshot), plus the PipeWire daemon the
// wlroots backend will not start without. Everything stops with this object,
// and with the test process should that end first.
//
// sway refuses to run as root: a test running as root starts it as a system
// user made for it ("brivanta-wayland"), in a runtime folder of that user's,
// and reaches it by the socket's absolute path. The portal runs as the test
// does, as it does beside a user's app. Its wlroots backend writes every
// screenshot to /tmp/out.png: tests that take one hold the ctest resource
// lock "wayland-screenshot" (see tests/platform/linux/portal/gui).
class WaylandSession {
 public:
  enum class Portal { none, screenshot };

  // `busAddress`: the private session bus the portal joins; `scratch`: a
  // folder of the test's own for logs, the portal's runtime folder and its
  // backend list. Throws std::runtime_error saying what did not start.
  WaylandSession(const std::filesystem::path& scratch, const std::string& busAddress, Portal portal);
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // The compositor's socket, as WAYLAND_DISPLAY takes an absolute path.
  const std::string& display() const { return display_; }
  // What a client of this session needs in its environment (DISPLAY is to
  // be unset): the socket, the bus, a runtime folder, the desktop's name.
  std::map<std::string, std::string> environment() const;
  // The compositor's and the portal's output, for failure messages.
  std::string log() const;

  // A window as sway shows it now: its title, and the border sway gives it
  // ("normal" with sway's title bar, "csd" where the client decorates it,
  // "none", "pixel"), read from sway's tree through its IPC socket.
  struct Window {
    std::string title;
    std::string border;
    bool floating = false;
    // It has the keyboard.
    bool focused = false;
  };
  std::vector<Window> windows() const;
  // Where every window stands, as one line: each workspace with its
  // containers' layouts, then its floating windows, each window as its
  // title (with its place and size when `places`) and "*" on the one with
  // the keyboard: `1:splith[Main@0,0 640x800 splitv[...]]{Panel@500,300 200x80} 2:...`.
  // Empty when sway didn't answer.
  std::string layout(bool places = true) const;
  // Runs a sway command, such as `[title="Quick Capture"] kill` (which asks
  // the window to close, as its close button would); whether sway ran it.
  bool command(const std::string& command) const;

 private:
  void startPortal();
  // sway's tree, parsed; null when it didn't answer.
  std::unique_ptr<JSONValue> tree() const;
  // sway's IPC socket; empty before sway made it.
  std::filesystem::path ipcSocket() const;
  pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
              const std::filesystem::path& logFile, bool asCompositorUser);
  void waitForName(const std::string& name);

  std::filesystem::path scratch_;
  std::string busAddress_;
  std::filesystem::path compositorRuntime_;
  std::string display_;
  uid_t compositorUid_ = 0;
  gid_t compositorGid_ = 0;
  bool switchUser_ = false;
  // In the order they started; stopped in reverse.
  std::vector<pid_t> processes_;
};

}  // namespace bv::test
