// Kept apart: the X headers define macros (True, None, Status) that other
// headers do not expect.
#include "platform/linux/x11/xinput_kill_switch.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/concurrency/stop_wake.h"
#include "core/concurrency/thread_name.h"
#include "core/log/log.h"

namespace bv {

namespace {

// What the watch shares with the callbacks it posted: once the watch is
// gone they do nothing.
struct Shared {
  // Cleared by the destructor before it joins the thread; a posted callback checks it on the main
  // queue, so one queued before the watch went away calls nothing.
  std::atomic<bool> alive{true};
  std::function<void()> pressed;
  std::function<void()> failed;
};

class Watch final : public GlobalKeyMonitoring::Monitor {
 public:
  Watch(MainQueue& queue, std::shared_ptr<Shared> shared)
      : queue_(queue), shared_(std::move(shared)), thread_([this](std::stop_token stop) {
          nameThisThread("bv-kill-switch");
          run(stop);
        }) {}
  ~Watch() override {
    // Cleared first, so a press or failure already posted and run after this does nothing.
    shared_->alive = false;
    // The thread's stop wakes its poll.
    thread_.request_stop();
    // Blocks until run returns, which closes the display connection on every path out of watch.
    thread_.join();
  }

 private:
  void post(bool pressed) {
    // The lambda holds its own shared_ptr, so Shared outlives the Watch until the posted item has
    // run.
    queue_.post([shared = shared_, pressed] {
      if (!shared->alive) return;
      (pressed ? shared->pressed : shared->failed)();
    });
  }

  void fail(const char* why) {
    log::warning(log::domain::computeruse, std::string("the global kill switch cannot watch the keyboard: ") + why);
    post(false);
  }

  void run(std::stop_token stop) {
    // StopWake may throw system_error; it is caught and reported through failed, since an
    // exception leaving the thread would end the process.
    std::optional<StopWake> wake;
    try {
      wake.emplace(stop);
    } catch (const std::system_error&) {
      return fail("no wake-up descriptor");
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return fail("the display cannot be opened");
    watch(display, stop, wake->fd());
    XCloseDisplay(display);
  }

  void watch(Display* display, const std::stop_token& stop, int wake) {
    int opcode = 0, event = 0, error = 0;
    // The XInput version asked for; a failing query counts as no XInput2 on the display.
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
      return fail("the display has no XInput2");
    }
    // Only raw press and release bits are set, on the root window for all master devices: keys
    // from every keyboard arrive with no grab.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // Sent before the keymap is read, so the selection is in force by then.
    XFlush(display);

    // The Control keys held now, by key code: those already down when the
    // watch starts (pressed before the session was armed) count too. Read
    // after selecting the events, so a release from then on is seen.
    std::set<int> control;
    // 32 bytes hold one bit per key code 0 to 255; key code 37, for example, is bit 5 of byte 4.
    // Codes below 8 are not valid X key codes.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (int code = 8; code < 256; ++code) {
      if (!(keys[code / 8] & (1 << (code % 8)))) continue;
      // Group 0, level 0: the key's unshifted symbol.
      const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0);
      if (symbol == XK_Control_L || symbol == XK_Control_R) control.insert(code);
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
    while (!stop.stop_requested()) {
      // Events Xlib already buffered would not wake poll, so they are drained before each wait.
      while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.xcookie.type != GenericEvent || e.xcookie.extension != opcode) continue;
        // When the data is fetched it must be freed, which happens right after detail and evtype
        // are read.
        if (!XGetEventData(display, &e.xcookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
        const int code = raw->detail;
        const bool down = e.xcookie.evtype == XI_RawKeyPress;
        XFreeEventData(display, &e.xcookie);
        const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0);
        // Control keys only update the held set and never trigger.
        if (symbol == XK_Control_L || symbol == XK_Control_R) {
          if (down) {
            control.insert(code);
          } else {
            control.erase(code);
          }
          continue;
        }
        // Control counts as held while any Control key code is down: with both down and one
        // released, it is still held.
        if (down && isKillSwitch({static_cast<std::uint32_t>(symbol), !control.empty()})) post(true);
      }
      // Wakes for display data or for a stop through the wake descriptor; EINTR only loops again.
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return fail("waiting for the display failed");
      if (fds[0].revents & (POLLERR | POLLHUP)) return fail("the display connection ended");
    }
  }

  MainQueue& queue_;
  std::shared_ptr<Shared> shared_;
  std::jthread thread_;
};

}  // namespace

// Judged from the environment only: a Wayland session or a non-empty WAYLAND_DISPLAY rules it out
// even when DISPLAY is set, and an empty DISPLAY counts as none.
bool XInputKillSwitch::available() const {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (session && std::string_view(session) == "wayland") return false;
  if (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY")) return false;
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// The returned Watch starts watching at once and stops when it is destroyed.
std::unique_ptr<GlobalKeyMonitoring::Monitor> XInputKillSwitch::start(std::function<void()> pressed,
                                                                      std::function<void()> failed) {
  auto shared = std::make_shared<Shared>();
  shared->pressed = std::move(pressed);
  shared->failed = std::move(failed);
  return std::make_unique<Watch>(queue_, std::move(shared));
}

}  // namespace bv
