#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/worker_thread.h"
#include "core/settings/defaults.h"

namespace bv {

// What puts an icon on the app's windows (the GTK side). Main thread.
class AppIconApplying {
 public:
  virtual ~AppIconApplying() = default;
  // The image file's icon on every window of the app; none, or an image
  // that cannot be read, gives the app's own icon.
  virtual void setApplicationIcon(const std::optional<std::filesystem::path>& image) = 0;
};

// The app icon variant the user chose, kept in the settings and put on the
// app's windows. A choice also goes, off the main thread, into the user's
// icon theme under the desktop file's icon name, so that the launcher and
// the dock follow it. Main thread.
class AppIconStore {
 public:
  static constexpr const char* kSelectedKey = "BvAppIcon";

  struct Variant {
    std::string id;
    std::string label;
    bool operator==(const Variant&) const = default;
  };
  // In the picker's order; the first is the app's own icon.
  static const std::vector<Variant>& variants();
  static bool isVariant(std::string_view id);

  // `iconFolder` holds one "<id>.png" per variant, and its "hicolor" folder
  // the sized images. A choice installs the launcher's icon under
  // `launcherDataHome` (the user's data folder) when one is given. Nothing
  // is written at start.
  AppIconStore(Defaults& defaults, MainQueue& queue, std::filesystem::path iconFolder, AppIconApplying& applying,
               std::optional<std::filesystem::path> launcherDataHome = std::nullopt);

  std::string selected() const { return selected_.get(); }
  Observable<std::string>& selectedChanges() { return selected_; }

  // Puts the selected variant on the app's windows.
  void apply();
  // Chooses a variant: stores it and applies it. An id that is no variant
  // changes nothing.
  void choose(std::string_view id);

  // The variant's image file when it is there; none for an id that is no
  // variant (nothing outside the folder is ever named).
  std::optional<std::filesystem::path> imageFile(std::string_view id) const;

  // The folder beside this program holding the icon images ("AppIcons").
  static std::filesystem::path shippedIconFolder();

 private:
  Defaults& defaults_;
  std::filesystem::path iconFolder_;
  AppIconApplying& applying_;
  const std::optional<std::filesystem::path> launcherDataHome_;
  Observable<std::string> selected_;
  // One install at a time, the latest choice last.
  WorkerThread launcherInstall_;
};

}  // namespace bv
