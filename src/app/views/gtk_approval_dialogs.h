#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "app/model/prompts/approval_dialogs.h"

namespace bv {

// The approval dialogs in GTK: a folder chooser and a warning alert, both
// modal over the main window when it is shown. Texts are plain, never
// markup. Main thread.
class GtkApprovalDialogs final : public ApprovalDialogs {
 public:
  // `parent` gives the window to stay over (may give none); `activate`
  // brings the app forward.
  GtkApprovalDialogs(std::function<Gtk::Window*()> parent, std::function<void()> activate);
  ~GtkApprovalDialogs() override;

  void activateApp() override;
  void chooseFolder(const std::string& message, const std::string& acceptTitle,
                    std::function<void(std::optional<std::filesystem::path>)> done) override;
  void showAlert(const ApprovalAlert& alert, std::function<void(std::optional<std::size_t>)> done) override;
  void dismiss() override;

 private:
  void present(std::unique_ptr<Gtk::Dialog> dialog, std::function<void(int response)> answer);

  std::function<Gtk::Window*()> parent_;
  std::function<void()> activate_;
  std::unique_ptr<Gtk::Dialog> open_;
  std::function<void(int)> answer_;
};

}  // namespace bv
