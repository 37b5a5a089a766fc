#pragma once

#include <glibmm/main.h>
#include <sigc++/sigc++.h>

#include <functional>
#include <utility>
#include <vector>

#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/observable_operators.h"
#include "core/concurrency/subscription.h"
#include "core/scope/scope_guard.h"

namespace bv {

// How a GTK view follows its model: the model publishes its content and
// says when it changes; the view renders that content with its own widgets'
// handlers blocked, so that setting a widget never reads back as the user's
// change. A view holds one binding, declared after its widgets (the
// handlers go before the widgets do). Main thread.
class ViewBinding {
 public:
  ViewBinding() = default;
  ViewBinding(const ViewBinding&) = delete;
  ViewBinding& operator=(const ViewBinding&) = delete;
  ~ViewBinding() {
    idle_.disconnect();
    for (auto& connection : handlers_) connection.disconnect();
  }

  // Connects a handler of one of the view's own widgets, the user's way to
  // act on the model: `binding.handle(button.signal_clicked(), [this] {…})`.
  template <class Signal, class Handler>
  sigc::connection handle(Signal&& signal, Handler&& handler) {
    auto connection = std::forward<Signal>(signal).connect(std::forward<Handler>(handler));
    handlers_.push_back(connection);
    return connection;
  }

  // When a followed value's changes are drawn: each value as the main queue
  // brings it, or the latest once the loop is idle (renderWhenIdle), for a
  // draw that rebuilds widgets whose own handlers may have changed the model.
  // The latest idle draw stands for all: a view follows one source that way,
  // or draws everything it follows in each.
  enum class Redraw { eachValue, whenIdle };

  // Draws `source`'s current value with `draw` at once, then each value a
  // subscriber hears (the current one first, once the main queue runs: a
  // view shown by its container's show_all after it was built is drawn
  // again), its handlers blocked, for as long as the view lives.
  template <class T, class Draw>
  void follow(Observable<T>& source, Draw draw, Redraw redraw = Redraw::eachValue) {
    assertOnMainThread();
    followed_.push_back(source.subscribe([this, draw, redraw](const T& value) {
      if (redraw == Redraw::whenIdle) {
        renderWhenIdle([draw, value] { draw(value); });
      } else {
        render([&] { draw(value); });
      }
    }));
    render([&] { draw(source.get()); });
  }
  // Keeps a notice of several sources' changes that come as one
  // (core/concurrency/observable_operators.h); the notice draws.
  void follow(CoalescedNotice notice) { notices_.push_back(std::move(notice)); }

  // Runs `draw` with every handler blocked. A render may start another one
  // (a handler the model calls back): the handlers stay blocked until the
  // outermost ends.
  void render(const std::function<void()>& draw) {
    assertOnMainThread();
    if (depth_++ == 0) setBlocked(true);
    ScopeGuard unblock([this] {
      if (--depth_ == 0) setBlocked(false);
    });
    draw();
  }

  bool rendering() const { return depth_ > 0; }

  // Renders with `draw` once the main loop is idle, once however often it
  // is asked before (the latest `draw` counts): a model's change never
  // rebuilds widgets inside one of their own signal handlers. Asked during
  // that render, it renders once more. A render still waiting goes with the
  // binding.
  void renderWhenIdle(std::function<void()> draw) {
    assertOnMainThread();
    idleDraw_ = std::move(draw);
    if (std::exchange(idleQueued_, true)) return;
    idle_ = Glib::signal_idle().connect([this] {
      idleQueued_ = false;
      // A copy: the draw may ask for the next render, which replaces it.
      const auto draw = idleDraw_;
      render(draw);
      return false;
    });
  }

 private:
  void setBlocked(bool blocked) {
    for (auto& connection : handlers_) connection.block(blocked);
  }

  std::vector<sigc::connection> handlers_;
  std::vector<Subscription> followed_;
  std::vector<CoalescedNotice> notices_;
  int depth_ = 0;
  std::function<void()> idleDraw_;
  bool idleQueued_ = false;
  sigc::connection idle_;
};

}  // namespace bv
