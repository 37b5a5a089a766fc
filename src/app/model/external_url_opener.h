#pragma once

#include <string>

namespace bv {

// Hands an address to the user's default handler for it (the browser for
// web pages). Main thread.
class ExternalURLOpener {
 public:
  virtual ~ExternalURLOpener() = default;
  virtual void openExternally(const std::string& url) = 0;
};

}  // namespace bv
