#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace bv {

// The icon name the app's desktop file gives (its Icon= key).
inline constexpr std::string_view kLauncherIconName = "com.brivanta.mac";

// Puts a variant's images where launchers look up the desktop file's icon:
// each "<iconFolder>/hicolor/<N>x<N>/<id>.png" becomes
// "<dataHome>/icons/hicolor/<N>x<N>/apps/com.brivanta.mac.png", written
// atomically, and the theme folder is marked changed so that launchers read
// it again. Returns how many sizes were written. Blocks on the file system;
// throws FileError (or std::filesystem::filesystem_error) when a write fails.
std::size_t installLauncherIcon(const std::filesystem::path& iconFolder, std::string_view id,
                                const std::filesystem::path& dataHome);

}  // namespace bv
