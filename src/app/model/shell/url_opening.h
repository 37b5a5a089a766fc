#pragma once

#include <string>

namespace bv {

// Opens an address with the user's default handler (the browser for web
// pages). Main thread.
class UrlOpening {
 public:
  virtual ~UrlOpening() = default;
  // False when no handler could be started.
  virtual bool open(const std::string& url) = 0;
};

}  // namespace bv
