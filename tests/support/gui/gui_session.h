#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/dbus/dbus_test_bus.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

namespace bv::test {

// An X server of the test's own (Xvfb on a free display number) and a
// private session bus; both stop with this object.
class GuiSession {
 public:
  GuiSession();
  ~GuiSession();
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

  const std::string& display() const { return xvfb_.display(); }
  const std::string& busAddress() const { return bus_.address(); }
  const DBusTestBus& bus() const { return bus_; }
  const std::filesystem::path& scratch() const { return scratch_.path(); }

  // What the app needs in its environment: the display, the bus (as both
  // session and system bus, so that nothing reaches the machine's own
  // services), its home and XDG folders inside the scratch folder, the
  // C locale and settings kept in memory.
  std::map<std::string, std::string> environment() const;
  // The same under `locale` (LC_ALL), which GTK takes at start-up as it does
  // on a user's desktop.
  std::map<std::string, std::string> environmentIn(const char* locale) const;

  // A screenshot of the whole screen into the screenshot folder, once the
  // screen is at rest; its path. For a person to look at: it checks nothing.
  std::filesystem::path screenshot(const std::string& name) const;

 private:
  TempDir scratch_;
  DBusTestBus bus_;
  XvfbServer xvfb_;
};

// The size ("WxH") of each viewable top-level window named `name` on the
// display.
std::vector<std::string> viewableWindowSizes(const std::string& display, const std::string& name);

// Input as a person gives it, through the display's XTest extension. The
// pointer moves to (x, y) of the screen first: without a window manager
// the keyboard goes to the window under the pointer. `count` clicks of
// `button` (1 the left, 3 the right) at a person's pace: 2 is a double-click.
void clickAt(const std::string& display, int x, int y, unsigned button = 1, int count = 1);
// Presses and releases the keys named (X keysym names, such as "Return" or
// "Tab"), one after the other.
void pressKeys(const std::string& display, int x, int y, const std::vector<std::string>& keys);
// Presses the keys named in order and releases them in reverse, as a chord
// such as {"Control_L", "period"}.
void pressChord(const std::string& display, int x, int y, const std::vector<std::string>& keys);

// Presses (or releases) one key and leaves it so, such as a Control key
// held across other steps.
void holdKey(const std::string& display, const std::string& key, bool down);

// The screenshots' folder (created when missing).
std::filesystem::path screenshotDirectory();

// Runs a program to its end (at most `limit`), with `environment` added;
// its exit status, or -1 when it had to be killed.
int runToEnd(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
             const std::filesystem::path& logFile, std::chrono::milliseconds limit);

// Waits for a process that was asked to end; its exit status, or -1 when it
// did not end within `limit` (it is then killed).
int waitForExit(pid_t pid, std::chrono::milliseconds limit);

std::string readFile(const std::filesystem::path& file);

// Whether the program's list of what waits for review, under the data
// folder `dataHome`, comes to hold `text` within `limit`: a file handed in
// shows its review at once and waits across a restart only once it is read.
bool keptForReview(const std::filesystem::path& dataHome, const std::string& text, std::chrono::milliseconds limit);

}  // namespace bv::test
