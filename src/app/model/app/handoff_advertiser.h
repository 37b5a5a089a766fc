#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/model/web/navigation_policy.h"

namespace bv {

// Offers the page on screen to the user's other devices. There is no such
// service here, so it only keeps the activity it would advertise.
class HandoffAdvertiser {
 public:
  struct Activity {
    std::string title;
    std::optional<std::string> webpageURL;
    bool operator==(const Activity&) const = default;
  };

  // A page of the server's origin becomes the current activity; any other
  // page ends it.
  void update(std::string_view current, const NavigationPolicy& policy);
  void invalidate() { activity_.reset(); }

  const std::optional<Activity>& activity() const { return activity_; }

 private:
  std::optional<Activity> activity_;
};

}  // namespace bv
