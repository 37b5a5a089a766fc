#pragma once

#include <string>

#include "localtools/desktop/mac_event_storing.h"

namespace bv {

// The desktop's notifications as the notify tool uses them. Blocking; called
// from a tool thread.
class MacNotifying {
 public:
  virtual ~MacNotifying() = default;
  virtual MacPermission permission() = 0;
  // Whether the user allowed notifications; a request that fails answers false.
  virtual bool requestAuthorization() = 0;
  // Throws MacCapabilityError::failed("The desktop couldn't post the notification:
  // " + reason) when the desktop refuses it.
  virtual void post(const std::string& title, const std::string& body) = 0;
};

// Opens a link or a file (a file: URI) with the desktop's default handler.
class MacOpening {
 public:
  virtual ~MacOpening() = default;
  // Whether the desktop opened it.
  virtual bool openURL(const std::string& uri) = 0;
};

}  // namespace bv
