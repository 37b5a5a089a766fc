#pragma once

#include <functional>
#include <optional>

namespace bv {

// The desktop's own light-or-dark preference as its settings portal
// publishes it (the platform code speaks to the portal). Asked without
// blocking. Main thread.
class ColorSchemePortal {
 public:
  virtual ~ColorSchemePortal() = default;

  // `changed` runs on the main thread with each preference the portal gives
  // or announces from now on: true prefers dark, false light, none no
  // preference. One follower; an empty function stops following.
  virtual void follow(std::function<void(std::optional<bool>)> changed) = 0;
};

}  // namespace bv
