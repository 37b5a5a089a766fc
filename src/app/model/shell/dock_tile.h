#pragma once

#include <cstdint>

namespace bv {

// The badge on the app's launcher icon. Main thread.
class DockTile {
 public:
  virtual ~DockTile() = default;
  virtual void setBadgeCount(std::int64_t count) = 0;
  virtual void clearBadge() = 0;
};

}  // namespace bv
