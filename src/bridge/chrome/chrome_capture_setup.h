#pragma once

#include <filesystem>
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

// The per-user manifest folders, relative to the user's configuration folder
// ($XDG_CONFIG_HOME, default ~/.config): Google Chrome's, then Chromium's.
inline constexpr std::string_view manifestFolders[] = {"google-chrome/NativeMessagingHosts",
                                                       "chromium/NativeMessagingHosts"};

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

// A shell command that writes the same manifest into Chrome's folder (or the
// one given, relative to $HOME): lines joined by line feeds, no final one.
std::string terminalCommand(std::string_view extensionID, const std::filesystem::path& hostPath,
                            std::string_view homeRelativeFolder = ".config/google-chrome/NativeMessagingHosts");

}  // namespace ChromeCaptureSetup
}  // namespace bv
