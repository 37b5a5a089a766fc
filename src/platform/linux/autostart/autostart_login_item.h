#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/services/login_item.h"

namespace bv {

// Start at login as the desktop does it: an XDG autostart entry, a desktop
// file in the user's autostart folder that starts this program. Turning it
// on writes the file (atomically, owner-only); turning it off removes it.
// Every call touches the file system: off the main thread.
class AutostartLoginItem final : public LoginItem {
 public:
  static constexpr const char* kFileName = "com.brivanta.mac.desktop";

  // An entry in `folder` that starts `executable` (an absolute path).
  AutostartLoginItem(std::filesystem::path folder, std::filesystem::path executable);
  // $XDG_CONFIG_HOME/autostart (else ~/.config/autostart), starting the
  // program that runs now.
  static std::shared_ptr<AutostartLoginItem> forThisProgram();

  // On when the entry is there and not hidden or disabled by a desktop's
  // own key; an entry that cannot be read counts as off (and is logged).
  bool isEnabled() override;
  // Throws FileError with the path and the system's reason; a path that no
  // desktop file can carry (a line break in it) throws std::invalid_argument.
  void setEnabled(bool enabled) override;

  const std::filesystem::path& file() const { return file_; }

  // The entry's text for a program at `executable`.
  static std::string desktopEntry(const std::filesystem::path& executable);

 private:
  std::filesystem::path file_;
  std::filesystem::path executable_;
};

}  // namespace bv
