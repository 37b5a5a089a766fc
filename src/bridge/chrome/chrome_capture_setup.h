#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Why installing the native-messaging manifest failed. what() is the
// description shown to the user; `cancelled` has none.
class ChromeSetupError : public std::runtime_error {
 public:
  enum class Kind { invalidExtensionID, hostMissing, cancelled };
  explicit ChromeSetupError(Kind kind);
  Kind kind() const noexcept { return kind_; }
  // Empty for cancelled.
  std::string description() const { return what(); }

 private:
  Kind kind_;
};

// The native-messaging manifest that lets Chrome and Chromium start the host
// program for the capture extension.
namespace ChromeCaptureSetup {

inline constexpr std::string_view hostName = "com.brivanta.mac.native_host";
inline constexpr std::string_view manifestFileName = "com.brivanta.mac.native_host.json";
inline constexpr std::string_view manifestDescription = "Brivanta capture bridge for Chrome dashboards";

// The browsers the manifest is made for, with their per-user manifest
// folders relative to the user's configuration folder ($XDG_CONFIG_HOME,
// default ~/.config): Google Chrome, then Chromium.
struct Browser {
  std::string_view name;
  std::string_view manifestFolder;
};
inline constexpr Browser browsers[] = {{"Google Chrome", "google-chrome/NativeMessagingHosts"},
                                       {"Chromium", "chromium/NativeMessagingHosts"}};

// Every browser's manifest folder under `configHome`, for a sentence:
// "<folder>/ (Google Chrome) or <folder>/ (Chromium)".
std::string manifestFoldersText(const std::filesystem::path& configHome);

// The host program, when it is beside the app's executable.
std::optional<std::filesystem::path> nativeHostPath();

// The id with white space and line breaks trimmed from both ends, in lower case.
std::string normalizedExtensionID(std::string_view id);
// Exactly 32 letters a–p once normalized.
bool isValidExtensionID(std::string_view id);

// The manifest: pretty-printed JSON with sorted members, then one line feed.
// The id is normalized, not validated.
std::string manifestJSON(std::string_view extensionID, const std::filesystem::path& hostPath);

// Writes the manifest atomically into each manifest folder under
// `configHome`, creating missing folders. Returns the files written. Throws
// ChromeSetupError (invalid id first, then a missing host program) before
// writing anything, and FileError when a write fails.
std::vector<std::filesystem::path> installManifests(std::string_view extensionID,
                                                    const std::optional<std::filesystem::path>& hostPath,
                                                    const std::filesystem::path& configHome);

// What the save panel shows and where it starts.
struct ManifestSavePanel {
  static constexpr std::string_view title = "Save Chrome Native Messaging Manifest";
  static constexpr std::string_view prompt = "Save Manifest";
  // Names every browser's manifest folder.
  std::string message;
  // The folder the panel opens in; none leaves the panel's own default.
  std::optional<std::filesystem::path> startFolder;
  std::string proposedName = std::string(manifestFileName);
};

// Where the save panel starts under `configHome`: Chrome's manifest folder,
// else Chromium's, when one exists; else the manifest folder of the first of
// them whose configuration folder exists, made now; else Chrome's manifest
// folder, made now, which Chrome reads once it runs. None only when no
// folder could be made.
std::optional<std::filesystem::path> manifestSaveStartFolder(const std::filesystem::path& configHome);

// Asks the user where to save; none when the user cancelled.
using ManifestLocationChooser = std::function<std::optional<std::filesystem::path>(const ManifestSavePanel&)>;

// Checks the id and the host program, asks where to save, and writes the
// manifest there atomically. Returns the file written. Throws
// ChromeSetupError (invalid id, missing host, cancelled) and FileError.
std::filesystem::path saveManifest(std::string_view extensionID, const std::optional<std::filesystem::path>& hostPath,
                                   const std::filesystem::path& configHome, const ManifestLocationChooser& choose);

// The Chrome extension folder shipped with the app, when there is one.
std::optional<std::filesystem::path> extensionFolderPath(const std::optional<std::filesystem::path>& hostPath);

// A shell command that writes the same manifest into Chrome's manifest
// folder and into Chromium's when Chromium is installed, under
// $XDG_CONFIG_HOME (default ~/.config): lines joined by line feeds, no
// final one.
std::string terminalCommand(std::string_view extensionID, const std::filesystem::path& hostPath);

}  // namespace ChromeCaptureSetup
}  // namespace bv
