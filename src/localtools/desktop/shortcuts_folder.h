#pragma once

#include <filesystem>
#include <memory>

#include "localtools/desktop/mac_process_running.h"
#include "localtools/desktop/mac_shortcuts_running.h"

namespace bv {

// The user's shortcuts on this desktop: the executable files in one folder
// ($XDG_DATA_HOME/Brivanta/Shortcuts), each run as
//   <file> [--input-path <file>] --output-path <file>
// with a small environment of its own (PATH, HOME, locale, XDG and session
// bus variables, and a TMPDIR inside the run's folder), for at most 60 s.
class ShortcutsFolder final : public MacShortcutsRunning {
 public:
  static constexpr double kRunTimeoutSeconds = 60;
  static constexpr std::size_t kMaxRunOutputBytes = 4096;
  static constexpr std::size_t kMaxListingBytes = 131072;

  ShortcutsFolder(std::filesystem::path folder, std::shared_ptr<MacProcessRunning> processes)
      : folder_(std::move(folder)), processes_(std::move(processes)) {}
  // The folder under the user's data folder.
  static std::filesystem::path defaultFolder();

  // Executable files, by name; hidden files are left out. A missing folder
  // lists nothing.
  MacShortcutListing list(std::stop_token stop) override;
  MacProcessResult run(const std::string& name, const std::optional<std::string>& inputPath,
                       const std::string& outputPath, const std::string& runDirectory, std::stop_token stop) override;

  // The environment a shortcut gets, from the app's.
  static std::vector<std::string> shortcutEnvironment(const std::string& temporaryFolder);

 private:
  std::filesystem::path folder_;
  std::shared_ptr<MacProcessRunning> processes_;
};

}  // namespace bv
