#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/model/prompts/approval_prompt_text.h"

namespace bv {

// The approval dialogs as the prompts drive them. Main thread; each dialog
// answers exactly once through its callback, also when it is closed.
class ApprovalDialogs {
 public:
  virtual ~ApprovalDialogs() = default;
  // Brings the app forward, ignoring other apps.
  virtual void activateApp() = 0;
  // A chooser of one directory. The folder chosen, or none when cancelled.
  virtual void chooseFolder(const std::string& message, const std::string& acceptTitle,
                            std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  // A modal warning alert. The index of the button chosen, or none when it
  // was closed any other way.
  virtual void showAlert(const ApprovalAlert& alert, std::function<void(std::optional<std::size_t>)> done) = 0;
  // Closes the open dialog, which then answers none.
  virtual void dismiss() = 0;
};

}  // namespace bv
