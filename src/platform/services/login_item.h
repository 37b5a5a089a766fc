#pragma once

namespace bv {

// This app as a program the desktop starts when the user logs in. Both calls
// block on the file system, so they run off the main thread.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual bool isEnabled() = 0;
  // Throws an exception whose what() is shown to the user.
  virtual void setEnabled(bool enabled) = 0;
};

}  // namespace bv
