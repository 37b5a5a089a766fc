/*
 * Prepares the native messaging manifest that lets the browser extension launch the host program.
 * The manifest names the host path and allows only the normalized extension's origin. It can be
 * written into every known browser's manifest folder, saved where a user-driven panel points, or
 * produced as a shell script. Both writing paths check the extension ID and then the host path
 * before touching disk, throwing ChromeSetupError, and write with mode 0600.
 */
#include "bridge/chrome/chrome_capture_setup.h"

#include "bridge/app/host_program.h"
#include "core/files/atomic_write.h"
#include "core/json/write.h"
#include "core/log/log.h"
#include "core/text/case.h"
#include "core/text/regex.h"
#include "core/text/trim.h"

namespace bv {
namespace {

// Cancellation gets an empty message; callers tell it apart by its kind.
const char* descriptionOf(ChromeSetupError::Kind kind) {
  switch (kind) {
    case ChromeSetupError::Kind::invalidExtensionID: return "Enter a 32-character Chrome Extension ID (letters a–p).";
    case ChromeSetupError::Kind::hostMissing:
      return "The bundled Chrome native host binary wasn't found beside Brivanta.";
    case ChromeSetupError::Kind::cancelled: break;
  }
  return "";
}

// A JSON string literal, escaped as JSON requires.
std::string jsonString(std::string_view text) { return json::write(json::Value(text)); }

std::string allowedOrigin(std::string_view extensionID) {
  return "chrome-extension://" + ChromeCaptureSetup::normalizedExtensionID(extensionID) + "/";
}

}  // namespace

ChromeSetupError::ChromeSetupError(Kind kind) : std::runtime_error(descriptionOf(kind)), kind_(kind) {}

namespace ChromeCaptureSetup {

std::optional<std::filesystem::path> nativeHostPath() { return shippedHostProgram(); }

// Trims, then lowercases, so a pasted ID with spaces or capitals still validates.
std::string normalizedExtensionID(std::string_view id) { return text::lowercased(text::trimWhitespaceAndNewlines(id)); }

bool isValidExtensionID(std::string_view id) {
  // Compiled once; exactly 32 letters from a to p after normalization.
  static const text::Regex pattern("^[a-p]{32}$");
  return pattern.fullMatch(normalizedExtensionID(id));
}

// Every variable value goes through jsonString, so quotes or backslashes in a host path stay valid
// JSON.
std::string manifestJSON(std::string_view extensionID, const std::filesystem::path& hostPath) {
  // Members in sorted order, as a sorting serializer writes them.
  return "{\n"
         "  \"allowed_origins\" : [\n"
         "    " +
         jsonString(allowedOrigin(extensionID)) +
         "\n"
         "  ],\n"
         "  \"description\" : " +
         jsonString(manifestDescription) +
         ",\n"
         "  \"name\" : " +
         jsonString(hostName) +
         ",\n"
         "  \"path\" : " +
         jsonString(hostPath.native()) +
         ",\n"
         "  \"type\" : \"stdio\"\n"
         "}\n";
}

std::vector<std::filesystem::path> installManifests(std::string_view extensionID,
                                                    const std::optional<std::filesystem::path>& hostPath,
                                                    const std::filesystem::path& configHome) {
  // Both checks run before the manifest is built, so invalid input writes no file.
  if (!isValidExtensionID(extensionID)) throw ChromeSetupError(ChromeSetupError::Kind::invalidExtensionID);
  if (!hostPath) throw ChromeSetupError(ChromeSetupError::Kind::hostMissing);
  const std::string manifest = manifestJSON(extensionID, *hostPath);
  std::vector<std::filesystem::path> written;
  // The same text goes to each browser; the returned paths follow the order of browsers.
  for (const Browser& browser : browsers) {
    const std::filesystem::path file = configHome / browser.manifestFolder / manifestFileName;
    writeFileAtomically(file, manifest, 0600);
    written.push_back(file);
  }
  return written;
}

std::string manifestFoldersText(const std::filesystem::path& configHome) {
  std::string text;
  for (std::size_t i = 0; i < std::size(browsers); ++i) {
    // Separator before each name after the first: with three browsers, i=1 gives ", " and i=2
    // gives " or ", yielding "A, B or C"; with two it is "A or B".
    if (i > 0) text += i + 1 == std::size(browsers) ? " or " : ", ";
    // Appending an empty component gives the folder a trailing separator.
    text += (configHome / browsers[i].manifestFolder / "").string() + " (" + std::string(browsers[i].name) + ")";
  }
  return text;
}

std::optional<std::filesystem::path> manifestSaveStartFolder(const std::filesystem::path& configHome) {
  std::error_code error;
  // First pass: the first browser whose manifest folder already exists wins.
  for (const Browser& browser : browsers) {
    const std::filesystem::path manifests = configHome / browser.manifestFolder;
    if (std::filesystem::is_directory(manifests, error)) return manifests;
  }
  // A panel left to its own default opens in a folder no browser reads.
  std::filesystem::path chosen = configHome / browsers[0].manifestFolder;
  // Second pass: failing that, the first browser whose parent folder exists, else the first
  // browser; that folder is then created.
  for (const Browser& browser : browsers) {
    const std::filesystem::path manifests = configHome / browser.manifestFolder;
    if (std::filesystem::is_directory(manifests.parent_path(), error)) {
      chosen = manifests;
      break;
    }
  }
  std::filesystem::create_directories(chosen, error);
  // Creation failure is logged and returns nothing, leaving the panel at its own start folder.
  if (error) {
    log::warning(log::domain::bridge, "the browser's manifest folder " + chosen.string() + " could not be made (" +
                                          error.message() + "); the save panel starts in its own default");
    return std::nullopt;
  }
  return chosen;
}

std::filesystem::path saveManifest(std::string_view extensionID, const std::optional<std::filesystem::path>& hostPath,
                                   const std::filesystem::path& configHome, const ManifestLocationChooser& choose) {
  if (!isValidExtensionID(extensionID)) throw ChromeSetupError(ChromeSetupError::Kind::invalidExtensionID);
  if (!hostPath) throw ChromeSetupError(ChromeSetupError::Kind::hostMissing);
  const std::string manifest = manifestJSON(extensionID, *hostPath);
  ManifestSavePanel panel;
  panel.message = "Save in " + manifestFoldersText(configHome) + " so the browser can talk to Brivanta.";
  panel.startFolder = manifestSaveStartFolder(configHome);
  const auto chosen = choose(panel);
  // A chooser returning nothing or an empty path counts as cancellation and nothing is written.
  if (!chosen || chosen->empty()) throw ChromeSetupError(ChromeSetupError::Kind::cancelled);
  writeFileAtomically(*chosen, manifest, 0600);
  return *chosen;
}

std::optional<std::filesystem::path> extensionFolderPath(const std::optional<std::filesystem::path>& hostPath) {
  // Shipped beside the host program, as the build and the install lay them out.
  if (!hostPath) return std::nullopt;
  std::error_code error;
  const auto folder = hostPath->parent_path() / "ChromeExtension";
  // A filesystem error from is_directory counts as the folder being absent.
  if (std::filesystem::is_directory(folder, error)) return folder;
  return std::nullopt;
}

// The script writes the manifest for google-chrome always and for chromium only when its config
// folder exists. It falls back to ~/.config when XDG_CONFIG_HOME is unset. The quoted 'EOF' keeps
// the shell from expanding anything in the JSON, and "|| exit 1" stops at the first failed write.
std::string terminalCommand(std::string_view extensionID, const std::filesystem::path& hostPath) {
  const std::string folder = "$config/$browser/NativeMessagingHosts";
  const std::string lines[] = {
      "config=\"${XDG_CONFIG_HOME:-$HOME/.config}\"",
      "for browser in google-chrome chromium; do",
      "[ \"$browser\" = google-chrome ] || [ -d \"$config/$browser\" ] || continue",
      "mkdir -p \"" + folder + "\" && cat > \"" + folder + "/" + std::string(manifestFileName) + "\" <<'EOF' || exit 1",
      "{",
      "  \"name\": " + jsonString(hostName) + ",",
      "  \"description\": " + jsonString(manifestDescription) + ",",
      "  \"path\": " + jsonString(hostPath.native()) + ",",
      "  \"type\": \"stdio\",",
      "  \"allowed_origins\": [",
      "    " + jsonString(allowedOrigin(extensionID)),
      "  ]",
      "}",
      "EOF",
      "done",
  };
  std::string command;
  // Lines are joined by newlines with none after the last.
  for (const std::string& line : lines) {
    if (!command.empty()) command += '\n';
    command += line;
  }
  return command;
}

}  // namespace ChromeCaptureSetup
}  // namespace bv
