#pragma once

namespace bv {

// A window of the app as the models see it.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  // Makes it the key window and brings it to the front.
  virtual void present() = 0;
  // Takes it off the screen without closing it.
  virtual void hide() = 0;
};

}  // namespace bv
