#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/settings/folders/local_folders_section_model.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// Asks the user for a folder and hands over its path, or none when the user
// cancels. `owner` places the chooser over the settings window.
using FolderChooser = std::function<void(Gtk::Widget& owner, std::function<void(std::optional<std::string>)> chosen)>;

// The answer of a folder chooser's approve button. Not one of the toolkit's
// accepting answers: for those the toolkit first makes a typed folder that
// does not exist (whatever "create-folders" says), and a typo would be made
// on disk and stay after Cancel.
inline constexpr int kApproveFolderResponse = 1;

// Keys typed into `window` reach its focused widget also before that widget
// is realized (the folder chooser's location field, opened by typing over
// its "Recent" list), instead of being dropped.
void realizeFocusBeforeKeys(Gtk::Window& window);

// The folder the user chose in a folder chooser: the typed location, made
// whole (`~`, relative to the listed folder), else the highlighted row.
std::optional<std::string> chosenFolderIn(Gtk::FileChooserDialog& chooser);

// GTK's own folder chooser (no portal), modal over the owner's window, with
// the "Approve Folder" button and the message of the approval. It opens in
// the home folder; a typed location is the choice.
void chooseFolderWithDialog(Gtk::Widget& owner, std::function<void(std::optional<std::string>)> chosen);

// The approved-folders section of the settings window: header, the folders
// or the empty text, "Add Folder…", the approval's error, footer.
class LocalFoldersSection : public Gtk::Box {
 public:
  explicit LocalFoldersSection(std::shared_ptr<LocalFoldersSectionModel> model,
                               FolderChooser chooser = chooseFolderWithDialog);

  Gtk::Button& addButton() { return add_; }

 private:
  void renderContent(const LocalFoldersSectionContent& content);
  void renderConfirmation(const std::optional<FolderConfirmation>& question);

  std::shared_ptr<LocalFoldersSectionModel> model_;
  FolderChooser chooser_;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Button add_;
  NoticeLabel error_;
  Gtk::Box errorRoom_{Gtk::ORIENTATION_VERTICAL, 0};
  std::optional<FolderConfirmation> asked_;
  std::unique_ptr<Gtk::MessageDialog> confirmation_;
  ViewBinding binding_;
};

// The section over the app's folder store; `background` runs the approval.
std::unique_ptr<Gtk::Widget> makeLocalFoldersSection(std::shared_ptr<LocalWorkspaceStore> store, MainQueue& queue,
                                                     BackgroundWork& background);

}  // namespace bv
