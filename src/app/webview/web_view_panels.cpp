/*
 * Implements the web view's panels with GTK: alerts, confirmations and the microphone question are
 * modal message dialogs, and file pickers are native choosers. Every panel returns at once. A
 * heap-held completion is attached to the dialog's response signal and freed by the handler, which
 * destroys or releases the dialog before it calls the completion. A panel that is cancelled or
 * closed answers false or none.
 */
#include "app/webview/web_view_panels.h"

#include <memory>
#include <utility>

namespace bv {

namespace {

constexpr const char* kTitle = "Brivanta";

struct Buttons {
  const char* accept;
  const char* reject;  // null: one button only
};

// A modal message dialog that reports whether its first button was chosen.
// Closing it any other way counts as the second.
void showQuestion(GtkWindow* parent, const std::string& title, const std::string& detail, Buttons buttons,
                  std::function<void(bool)> done) {
  // The title goes through a %s format, so a percent sign in it is shown as text and not read as a
  // conversion.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", title.c_str());
  // The page's text is plain text, never markup.
  if (!detail.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kTitle);
  if (buttons.reject) gtk_dialog_add_button(GTK_DIALOG(dialog), buttons.reject, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), buttons.accept, GTK_RESPONSE_ACCEPT);
  // Accept is the default response, so pressing Enter chooses the first button.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // The completion stays on the heap until the response handler takes it back and frees it.
  auto* callback = new std::function<void(bool)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
                     // Any response other than accept, including closing the window, reports
                     // false.
                     gtk_widget_destroy(GTK_WIDGET(self));
                     (*done)(response == GTK_RESPONSE_ACCEPT);
                   }),
                   callback);
  gtk_widget_show(dialog);
}

// A file chooser that does not block; `read` turns the accepted chooser into
// the answer.
template <class Answer>
void runChooser(GtkFileChooserNative* chooser, std::function<void(std::optional<Answer>)> done,
                Answer (*read)(GtkFileChooser*)) {
  struct Pending {
    std::function<void(std::optional<Answer>)> done;
    Answer (*read)(GtkFileChooser*);
  };
  auto* pending = new Pending{std::move(done), read};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
                     std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                     std::optional<Answer> answer;
                     // Only an accepted response reads the chooser; cancelling or closing leaves
                     // the answer empty.
                     if (response == GTK_RESPONSE_ACCEPT) answer = pending->read(GTK_FILE_CHOOSER(self));
                     // Dropping the reference from gtk_file_chooser_native_new after the read and
                     // before the completion releases the chooser.
                     g_object_unref(self);
                     pending->done(std::move(answer));
                   }),
                   pending);
  // Non-modal, so the view's window stays usable while the picker is open.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), FALSE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

std::vector<std::string> chosenFiles(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item; item = item->next) {
    // The list owns its strings, so each path is copied and then freed.
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

std::string chosenFile(GtkFileChooser* chooser) {
  char* path = gtk_file_chooser_get_filename(chooser);
  // A null filename becomes an empty string, which chooseSaveDestination treats as cancelled.
  std::string text = path ? path : "";
  g_free(path);
  return text;
}

}  // namespace

void GtkWebViewPanels::alert(GtkWindow* parent, const std::string& message, std::function<void()> done) {
  // The boolean is ignored, because an alert only reports that it closed.
  showQuestion(parent, kTitle, message, {"OK", nullptr}, [done = std::move(done)](bool) { done(); });
}

void GtkWebViewPanels::confirm(GtkWindow* parent, const std::string& message, std::function<void(bool)> done) {
  showQuestion(parent, kTitle, message, {"OK", "Cancel"}, std::move(done));
}

void GtkWebViewPanels::chooseFiles(GtkWindow* parent, bool allowsMultiple,
                                   std::function<void(std::optional<std::vector<std::string>>)> done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), allowsMultiple);
  runChooser<std::vector<std::string>>(chooser, std::move(done), chosenFiles);
}

void GtkWebViewPanels::chooseSaveDestination(GtkWindow* parent, const std::string& suggestedName,
                                             std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  // The chooser asks before replacing an existing file, so a returned path may name a file the
  // user agreed to overwrite.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggestedName.c_str());
  runChooser<std::string>(
      chooser,
      [done = std::move(done)](std::optional<std::string> path) {
        // An accepted chooser that gave no path answers none, just like a cancel.
        if (path && path->empty()) path.reset();
        done(std::move(path));
      },
      chosenFile);
}

void GtkWebViewPanels::askMicrophone(GtkWindow* parent, const std::string& host, std::function<void(bool)> done) {
  // The host goes in the title, and the empty detail means showQuestion adds no secondary text.
  showQuestion(parent, "Allow “" + host + "” to use your microphone?", "", {"Allow", "Don’t Allow"}, std::move(done));
}

}  // namespace bv
