#pragma once

#include <memory>
#include <string_view>

#include "app/model/app/shell_window.h"

namespace bv {

// The application as a whole, as the models drive it. Main thread.
class ApplicationShell {
 public:
  // regular: shown among the running apps; accessory: only the tray item.
  enum class ActivationPolicy { regular, accessory };

  virtual ~ApplicationShell() = default;
  virtual void setActivationPolicy(ActivationPolicy policy) = 0;
  // The first window with this identifier, if any.
  virtual std::shared_ptr<ShellWindow> windowWithIdentifier(std::string_view identifier) = 0;
  // Brings the app forward, ignoring other apps.
  virtual void activate() = 0;
  virtual void clearBadge() = 0;
  virtual void showSettingsWindow() = 0;
};

}  // namespace bv
