#pragma once

#include <sigc++/sigc++.h>

#include <functional>
#include <utility>
#include <vector>

#include "core/concurrency/main_thread.h"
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

  // Keeps the model's change subscription for as long as the view lives.
  void follow(Subscription subscription) { followed_.push_back(std::move(subscription)); }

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

 private:
  void setBlocked(bool blocked) {
    for (auto& connection : handlers_) connection.block(blocked);
  }

  std::vector<sigc::connection> handlers_;
  std::vector<Subscription> followed_;
  int depth_ = 0;
};

}  // namespace bv
