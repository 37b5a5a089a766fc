#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// One of this process's windows in sway's tree.
struct SwayWindow {
  // sway's id of its container.
  long long id = 0;
  std::string title;
  // On an output now: not on a workspace no output shows, nor behind a tab.
  bool visible = false;
  // It, or a container holding it, fills the screen.
  bool fullscreen = false;
  // It has the keyboard.
  bool focused = false;
  bool operator==(const SwayWindow&) const = default;
};

// The windows of process `pid` in the tree sway answered with; none when
// the answer can't be read.
std::optional<std::vector<SwayWindow>> swayWindowsOf(std::string_view tree, long pid);

// Whether a whole-screen shot makes `window` see-through: every one that
// doesn't fill the screen (what stands behind a full-screen window isn't
// drawn, so the shot would be empty), also one out of sight, whose title
// a tab bar may show.
bool seeThroughCandidate(const SwayWindow& window);

// What a whole-screen shot does with this process's windows under sway.
// Each is made see-through where sway lets it, so that it keeps its
// workspace, its place in the tree, its size and the keyboard; one on no
// output is in no picture and stays mapped either way; the rest are
// unmapped by the caller.
struct SwayAsidePlan {
  // Titles of the windows left mapped (a title shared with a window that
  // is unmapped is not among them: it is unmapped with it).
  std::set<std::string> leftInPlace;
  // The containers made opaque again afterwards.
  std::vector<long long> seeThrough;
  // The see-through window that has the keyboard.
  std::optional<long long> keyboard;
};

// The plan for `windows`, once sway answered which of the candidates it
// made see-through (`madeSeeThrough`; none: its answer wasn't read, so not
// known: those are unmapped too, and made opaque again in case they were
// made see-through).
SwayAsidePlan swayAsidePlan(const std::vector<SwayWindow>& windows,
                            const std::optional<std::set<long long>>& madeSeeThrough);

// This process's windows set aside for a whole-screen shot (see
// SwayAsidePlan). When it goes, sway is asked, on a worker, to make them
// opaque again (one the user changed meanwhile stays as they made it),
// and, after refocusWhenBack(), to give the keyboard back to the
// see-through window that had it.
class SwayWindowsAside {
 public:
  explicit SwayWindowsAside(SwayAsidePlan plan);
  SwayWindowsAside(SwayWindowsAside&&) noexcept = default;
  SwayWindowsAside& operator=(SwayWindowsAside&&) noexcept = default;
  ~SwayWindowsAside() = default;

  const SwayAsidePlan& plan() const;
  // Other windows of the app were mapped again meanwhile, and sway gave
  // them the keyboard as they mapped.
  void refocusWhenBack();

 private:
  struct State;
  struct BringBack {
    void operator()(State* state) const;
  };
  std::unique_ptr<State, BringBack> state_;
};

// Sets this process's windows aside under sway (SWAYSOCK), on a worker
// that asks sway in order (a window made opaque again before the next shot
// sets it aside), and answers on the main thread; none at once where the
// app's windows are not Wayland's, and none when sway didn't answer: then
// nothing is known of them and every window is unmapped. Once
// `cancellable` is cancelled, what was set aside is brought back and the
// answer is not given. Main thread.
using AsideAnswer = std::function<void(std::optional<SwayWindowsAside>)>;
void setSwayWindowsAside(GCancellable* cancellable, AsideAnswer answer);

}  // namespace bv
