#pragma once

#include "core/json/value.h"

namespace bv {

// Takes the theme the web workspace pushes in an "appearance" message: reads
// the whole message body and, when it is a valid theme, stores it. Main thread.
class ShellAppearanceReceiver {
 public:
  virtual ~ShellAppearanceReceiver() = default;
  // False when the body holds no valid theme; nothing is stored then.
  virtual bool saveShellAppearance(const json::Object& body) = 0;
};

}  // namespace bv
