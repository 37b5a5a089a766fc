/*
 * Shows one approval dialog at a time over the given parent window. chooseFolder and showAlert
 * build a dialog and hand it to present. present first dismisses any open dialog, then keeps the
 * new one and its answer callback until a response arrives. The response handler turns the int
 * response into the caller's answer. dismiss, which the destructor also runs, sends a delete-event
 * response, so a pending caller still hears back.
 */
#include "app/views/gtk_approval_dialogs.h"

#include "app/settings/views/local_folders_section.h"
#include "core/concurrency/main_thread.h"

namespace bv {

GtkApprovalDialogs::GtkApprovalDialogs(std::function<Gtk::Window*()> parent, std::function<void()> activate)
    : parent_(std::move(parent)), activate_(std::move(activate)) {}

GtkApprovalDialogs::~GtkApprovalDialogs() { dismiss(); }

void GtkApprovalDialogs::activateApp() {
  assertOnMainThread();
  if (activate_) activate_();
}

void GtkApprovalDialogs::present(std::unique_ptr<Gtk::Dialog> dialog, std::function<void(int)> answer) {
  dismiss();
  // The dialog is made transient only for a visible parent; otherwise it stands alone.
  if (Gtk::Window* parent = parent_ ? parent_() : nullptr; parent && parent->get_visible()) {
    dialog->set_transient_for(*parent);
  }
  dialog->set_modal(true);
  dialog->set_keep_above(true);
  open_ = std::move(dialog);
  answer_ = std::move(answer);
  // Every way a dialog ends, closing included, comes as one response.
  open_->signal_response().connect([this](int response) {
    // answer_ and open_ are cleared before the answer runs, so an answer that opens another dialog
    // does not get that dialog dismissed or its callback overwritten.
    auto answer = std::move(answer_);
    answer_ = nullptr;
    auto closing = std::move(open_);
    if (closing) closing->hide();
    if (answer) answer(response);
    // Released after this handler returns.
    if (closing) Glib::signal_idle().connect_once([dialog = std::shared_ptr<Gtk::Dialog>(std::move(closing))] {});
  });
  open_->present();
}

void GtkApprovalDialogs::chooseFolder(const std::string& message, const std::string& acceptTitle,
                                      std::function<void(std::optional<std::filesystem::path>)> done) {
  assertOnMainThread();
  auto chooser = std::make_unique<Gtk::FileChooserDialog>("Brivanta", Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
  chooser->set_select_multiple(false);
  // No "Create Folder" button: approving picks a folder that exists.
  chooser->set_create_folders(false);
  chooser->add_button("Cancel", Gtk::RESPONSE_CANCEL);
  // The accept button uses kApproveFolderResponse, and only that response reads a chosen folder;
  // Cancel and closing give none.
  chooser->add_button(acceptTitle, kApproveFolderResponse);
  chooser->set_default_response(kApproveFolderResponse);
  auto* label = Gtk::manage(new Gtk::Label(message));
  label->set_use_markup(false);
  label->set_line_wrap(true);
  label->set_max_width_chars(60);
  label->set_xalign(0);
  label->set_margin_start(12);
  label->set_margin_end(12);
  label->set_margin_top(12);
  label->set_margin_bottom(6);
  label->show();
  chooser->get_content_area()->pack_start(*label, Gtk::PACK_SHRINK);
  // The message is moved to the top of the content area, above the chooser.
  chooser->get_content_area()->reorder_child(*label, 0);
  realizeFocusBeforeKeys(*chooser);
  // raw stays valid in the answer, because the response handler keeps the dialog alive until after
  // the answer runs.
  Gtk::FileChooserDialog* raw = chooser.get();
  present(std::move(chooser), [raw, done = std::move(done)](int response) {
    std::optional<std::filesystem::path> chosen;
    if (response == kApproveFolderResponse) {
      if (const auto path = chosenFolderIn(*raw)) chosen = std::filesystem::path(*path);
    }
    done(std::move(chosen));
  });
}

void GtkApprovalDialogs::showAlert(const ApprovalAlert& alert, std::function<void(std::optional<std::size_t>)> done) {
  assertOnMainThread();
  auto dialog =
      std::make_unique<Gtk::MessageDialog>(alert.message, false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE, true);
  dialog->set_title("Brivanta");
  dialog->set_secondary_text(alert.informativeText, false);
  for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
    Gtk::Button* button = dialog->add_button(alert.buttons[i].title, static_cast<int>(i));
    // The last button refuses; it is the destructive one.
    if (i + 1 == alert.buttons.size()) button->get_style_context()->add_class("destructive-action");
  }
  const std::size_t count = alert.buttons.size();
  present(std::move(dialog), [count, done = std::move(done)](int response) {
    // Button i answers i, so three buttons give 0, 1 or 2; any other response, such as the
    // delete-event from closing or dismiss, answers none.
    if (response >= 0 && static_cast<std::size_t>(response) < count) {
      done(static_cast<std::size_t>(response));
    } else {
      done(std::nullopt);
    }
  });
}

void GtkApprovalDialogs::dismiss() {
  assertOnMainThread();
  if (!open_) return;
  // The response handler answers none for a closed dialog.
  open_->response(Gtk::RESPONSE_DELETE_EVENT);
}

}  // namespace bv
