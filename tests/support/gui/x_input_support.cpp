// Kept apart: the X headers define macros (True, None, Status) that other
// headers do not expect.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bv::test {

namespace {

// An open connection to the display for the length of one gesture.
class XConnection {
 public:
  // Needs the XTest extension. On failure the connection is closed here, because a throwing
  // constructor never runs the destructor.
  explicit XConnection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) throw std::runtime_error("cannot open display " + display);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
      XCloseDisplay(display_);
      throw std::runtime_error("the display has no XTest extension");
    }
  }
  ~XConnection() { XCloseDisplay(display_); }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  void moveTo(int x, int y) {
    // Screen -1 means the screen the pointer is on, and x and y are absolute screen coordinates.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    settle();
  }
  void click(unsigned button) {
    // Each press and release is settled on its own. With count 2, the two presses come about 120
    // ms apart, which the toolkit reads as a double-click.
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    settle();
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    settle();
  }
  void press(const std::string& name) {
    hold(name, true);
    hold(name, false);
  }
  void hold(const std::string& name, bool down) {
    // An unknown name, or a keysym the keyboard map has no key for, gives code 0. It throws before
    // any event is sent.
    const KeySym symbol = XStringToKeysym(name.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display_, symbol);
    if (code == 0) throw std::runtime_error("no key for " + name);
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    settle();
  }

 private:
  // A person's pace: the toolkit sees each event on its own.
  void settle() {
    // XSync sends the queued request and waits until the server has handled it; the pause then
    // gives the toolkit time to take the event.
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }

  Display* display_;
};

}  // namespace

// Each gesture opens and closes its own connection; the pointer moves before the clicks so they
// land at (x, y).
void clickAt(const std::string& display, int x, int y, unsigned button, int count) {
  XConnection connection(display);
  connection.moveTo(x, y);
  for (int i = 0; i < count; ++i) connection.click(button);
}

void pressKeys(const std::string& display, int x, int y, const std::vector<std::string>& keys) {
  XConnection connection(display);
  connection.moveTo(x, y);
  for (const auto& key : keys) connection.press(key);
}

void pressChord(const std::string& display, int x, int y, const std::vector<std::string>& keys) {
  XConnection connection(display);
  connection.moveTo(x, y);
  // For {"Control_L", "period"} this sends Control down, period down, period up, Control up. A bad
  // name throws after earlier keys are already down.
  for (const auto& key : keys) connection.hold(key, true);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) connection.hold(*key, false);
}

// Moves no pointer: the key goes wherever the pointer already is.
void holdKey(const std::string& display, const std::string& key, bool down) {
  XConnection connection(display);
  connection.hold(key, down);
}

}  // namespace bv::test
