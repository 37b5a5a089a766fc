/*
 * Copies one icon variant's sized images into the user's hicolor icon theme under the launcher
 * icon name. When at least one size was copied, it then sets the theme folder's modification time.
 */
#include "app/settings/icons/launcher_icon.h"

#include <string>

#include "core/files/atomic_write.h"
#include "core/files/read_file.h"

namespace bv {

std::size_t installLauncherIcon(const std::filesystem::path& iconFolder, std::string_view id,
                                const std::filesystem::path& dataHome) {
  namespace fs = std::filesystem;
  const fs::path theme = dataHome / "icons" / "hicolor";
  const std::string image = std::string(id) + ".png";
  const std::string installed = std::string(kLauncherIconName) + ".png";
  std::error_code error;
  std::size_t written = 0;
  // A missing or unreadable "hicolor" folder sets error and ends the loop at once, so the result
  // is 0 and nothing under dataHome is touched. Each entry is one size folder.
  for (const fs::directory_entry& size : fs::directory_iterator(iconFolder / "hicolor", error)) {
    const fs::path source = size.path() / image;
    // A size that has no image for this variant is skipped and not counted.
    if (!fs::is_regular_file(source, error)) continue;
    const fs::path target = theme / size.path().filename() / "apps";
    fs::create_directories(target);
    writeFileAtomically(target / installed, readFile(source), 0644);
    ++written;
  }
  // Launchers and icon caches notice a changed theme by its folder's time.
  if (written > 0) fs::last_write_time(theme, fs::file_time_type::clock::now());
  return written;
}

}  // namespace bv
