#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/chrome/chrome_capture_setup.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"
#include "core/settings/defaults.h"

namespace bv {

// The two places that connect Chrome: the setup wizard's card and the
// settings section. Same fields and actions, their own wording.
enum class ChromeSetupPlace { card, section };

// The key of the extension id the user pasted; both places share it.
inline constexpr std::string_view kChromeExtensionIdKey = "bv.chrome.extensionId";

// What of the Chrome setup views can change while they are open.
struct ChromeSetupContent {
  std::string extensionID;
  bool listening = false;
  std::optional<std::string> status;
  std::optional<std::string> feedback;
  bool feedbackIsError = false;
  bool operator==(const ChromeSetupContent&) const = default;
};

// What the Chrome setup views show and do. Main thread.
class ChromeSetupForm {
 public:
  struct Environment {
    MainQueue& queue;
    Defaults& defaults;
    // The capture center's listener state and status line.
    Observable<bool>& isListening;
    Observable<std::optional<std::string>>& status;
    std::optional<std::filesystem::path> hostPath;
    std::optional<std::filesystem::path> extensionFolder;
    std::filesystem::path configHome;
    // The save panel; none when the user cancelled.
    ChromeCaptureSetup::ManifestLocationChooser chooseLocation;
    // Puts plain text on the clipboard.
    std::function<void(const std::string&)> copyText;
    // Shows a folder in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
  };

  ChromeSetupForm(ChromeSetupPlace place, Environment environment);
  ChromeSetupForm(const ChromeSetupForm&) = delete;
  ChromeSetupForm& operator=(const ChromeSetupForm&) = delete;

  ChromeSetupContent content() const;
  // Set on the main thread whenever what the views show may have changed.
  Observable<ChromeSetupContent>& contentChanges() { return contentChanges_; }

  std::string extensionID() const;
  void setExtensionID(const std::string& id);

  // A valid id and a host program: both install buttons work.
  bool installEnabled() const;
  bool revealVisible() const { return env_.extensionFolder.has_value(); }
  bool listening() const { return env_.isListening.get(); }
  // The card's status line.
  std::string statusLine() const;
  // The settings section's short state.
  std::string_view bridgeState() const { return listening() ? "Listening" : "Inactive"; }

  // How to add the capture extension: the folder shipped with the app when
  // there is one, else the user's own extension.
  std::string extensionText() const;
  // Then the id and the manifest, naming every browser's manifest folder.
  std::string connectText() const;
  // The settings section's footer: both of them.
  std::string sectionFooter() const { return extensionText() + " " + connectText(); }

  std::string_view saveTitle() const;
  std::string_view copyTitle() const;
  std::string_view revealTitle() const;

  const std::optional<std::string>& feedback() const { return feedback_; }
  bool feedbackIsError() const { return feedbackIsError_; }

  void save();
  void copy();
  void reveal();

 private:
  void notify();

  const ChromeSetupPlace place_;
  Environment env_;
  std::optional<std::string> feedback_;
  bool feedbackIsError_ = false;
  Observable<ChromeSetupContent> contentChanges_;
  std::vector<Subscription> subscriptions_;
  Defaults::Observation idObservation_;
};

}  // namespace bv
