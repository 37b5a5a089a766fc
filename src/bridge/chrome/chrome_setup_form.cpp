/*
 * Drives the Chrome setup views for either the wizard card or the settings section. It reads the
 * extension id from the shared defaults key, runs the save and copy actions through
 * ChromeCaptureSetup, and keeps the last action's feedback and whether it was an error. Every
 * change that can alter what the views show ends in notify(), which republishes content() on
 * contentChanges_: listener state, status line, the stored id (including one typed in the other
 * place) and new feedback. Methods that change state assert the main thread.
 */
#include "bridge/chrome/chrome_setup_form.h"

#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/main_thread.h"
#include "core/errors/failure_text.h"
#include "core/log/log.h"

namespace bv {
namespace {

struct Wording {
  std::string_view save;
  std::string_view copy;
  std::string_view reveal;
  std::string_view savedEnding;
  std::string_view copied;
};

constexpr Wording kCard{"Save Chrome host manifest…", "Copy Terminal command", "Reveal extension folder",
                        ". Click Brivanta in Chrome on any dashboard.",
                        "Copied install command to clipboard. Paste it into Terminal."};
constexpr Wording kSection{"Save host manifest…", "Copy Terminal setup", "Reveal Chrome extension folder…", ".",
                           "Copied Terminal setup command."};

// Any place other than card gets the section wording.
const Wording& wordingOf(ChromeSetupPlace place) { return place == ChromeSetupPlace::card ? kCard : kSection; }

}  // namespace

// contentChanges_ is seeded from content(), which reads env_, feedback_ and feedbackIsError_; all
// three are declared before contentChanges_, so they are already built when this initializer runs.
ChromeSetupForm::ChromeSetupForm(ChromeSetupPlace place, Environment environment)
    : place_(place), env_(std::move(environment)), contentChanges_(env_.queue, content()) {
  // The subscriptions are kept in subscriptions_ for the form's lifetime; their callbacks capture
  // this.
  subscriptions_.push_back(env_.isListening.subscribe([this](bool) { notify(); }));
  subscriptions_.push_back(env_.status.subscribe([this](const auto&) { notify(); }));
  // An id typed in the other place shows here too.
  idObservation_ = env_.defaults.observe(kChromeExtensionIdKey, [this] { notify(); });
}

ChromeSetupContent ChromeSetupForm::content() const {
  return {.extensionID = extensionID(),
          .listening = listening(),
          .status = env_.status.get(),
          .feedback = feedback_,
          .feedbackIsError = feedbackIsError_};
}

void ChromeSetupForm::notify() { contentChanges_.set(content()); }

std::string ChromeSetupForm::extensionID() const { return env_.defaults.string(kChromeExtensionIdKey).value_or(""); }

void ChromeSetupForm::setExtensionID(const std::string& id) {
  assertOnMainThread();
  // An unchanged id neither writes the defaults nor notifies.
  if (id == extensionID()) return;
  env_.defaults.setString(kChromeExtensionIdKey, id);
  notify();
}

bool ChromeSetupForm::installEnabled() const {
  return ChromeCaptureSetup::isValidExtensionID(extensionID()) && env_.hostPath.has_value();
}

// Listening outranks any status text; with neither, the starting line is shown.
std::string ChromeSetupForm::statusLine() const {
  if (listening()) return "Chrome bridge is listening on this computer";
  if (auto status = env_.status.get()) return *status;
  return "Chrome bridge is starting…";
}

std::string ChromeSetupForm::extensionText() const {
  if (env_.extensionFolder) {
    // Appending an empty component gives the folder a trailing separator, e.g.
    // "/opt/app/extension" becomes "/opt/app/extension/".
    return "Open chrome://extensions, turn on Developer mode, click Load unpacked, and pick " +
           (*env_.extensionFolder / "").string() + ".";
  }
  return "Brivanta comes without a Chrome extension of its own: add your Brivanta capture extension in "
         "chrome://extensions. If you have its folder, turn on Developer mode, click Load unpacked, and pick it; "
         "otherwise install it the way your workspace provides.";
}

std::string ChromeSetupForm::connectText() const {
  return "Then paste its ID and save the host manifest in " + ChromeCaptureSetup::manifestFoldersText(env_.configHome) +
         ", or copy the Terminal command that writes it.";
}

std::string_view ChromeSetupForm::saveTitle() const { return wordingOf(place_).save; }
std::string_view ChromeSetupForm::copyTitle() const { return wordingOf(place_).copy; }
std::string_view ChromeSetupForm::revealTitle() const { return wordingOf(place_).reveal; }

// saveManifest checks the id and host, asks the chooser, and writes the file. On success the
// feedback names only the file name plus the place's ending, e.g. "Saved
// com.brivanta.mac.native_host.json." in the section.
void ChromeSetupForm::save() {
  assertOnMainThread();
  try {
    const auto file =
        ChromeCaptureSetup::saveManifest(extensionID(), env_.hostPath, env_.configHome, env_.chooseLocation);
    feedback_ = "Saved " + file.filename().string() + std::string(wordingOf(place_).savedEnding);
    feedbackIsError_ = false;
  } catch (const ChromeSetupError& error) {
    // Closing the panel says nothing and keeps what was shown.
    if (error.kind() == ChromeSetupError::Kind::cancelled) return;
    feedback_ = error.description();
    feedbackIsError_ = true;
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    // Any other failure, such as a FileError, is logged and its what() shown as the feedback.
    log::warning(log::domain::bridge,
                 std::string("the Chrome host manifest was not saved (") + error.what() + "); the user is told");
    feedback_ = error.what();
    feedbackIsError_ = true;
  }
  // Reached after a success or a shown error; the cancel path returns before it and changes
  // nothing.
  notify();
}

void ChromeSetupForm::copy() {
  assertOnMainThread();
  // Only a checked id reaches the command text.
  if (!installEnabled()) return;
  // installEnabled() has just confirmed hostPath holds a value, so dereferencing it here is sound.
  env_.copyText(ChromeCaptureSetup::terminalCommand(extensionID(), *env_.hostPath));
  feedback_ = std::string(wordingOf(place_).copied);
  feedbackIsError_ = false;
  notify();
}

void ChromeSetupForm::reveal() {
  assertOnMainThread();
  // Without a shipped extension folder nothing happens; revealVisible() is false in that case.
  if (env_.extensionFolder) env_.reveal(*env_.extensionFolder);
}

}  // namespace bv
