/*
 * Builds the two views of the browser extension setup, the wizard's card and the settings section,
 * each around its own ChromeSetupForm. The form does the work; the view only lays out widgets,
 * forwards input and redraws. Both views get the form's environment from
 * desktopChromeSetupEnvironment, which wires in a save dialog, the clipboard and the file manager.
 * User input reaches the form through handlers held by binding_, and the form's content changes
 * come back through the same binding into render. Render rewrites the status, the entry, the
 * buttons and the feedback. The helpers in the anonymous namespace hold what the card and the
 * section build alike.
 */
#include "bridge/views/chrome_setup_views.h"

#include "core/concurrency/main_thread.h"
#include "core/files/xdg_paths.h"
#include "core/log/log.h"
#include "theme/brand.h"
#include "ui/app_style.h"

namespace bv {
namespace {

// A filled circle of `size` points in the colour `colourOf` gives.
void drawDot(Gtk::DrawingArea& area, int size, std::function<BrandColor()> colourOf) {
  area.set_size_request(size, size);
  area.set_valign(Gtk::ALIGN_CENTER);
  // colourOf is asked on every draw, so the dot follows the form's current state whenever render
  // queues a redraw; returning true ends drawing for the area.
  area.signal_draw().connect([&area, size, colourOf = std::move(colourOf)](const Cairo::RefPtr<Cairo::Context>& cr) {
    const BrandColor colour = colourOf();
    cr->set_source_rgba(colour.red, colour.green, colour.blue, colour.alpha);
    // The circle has radius size/2 and is centred in the allocation: size 8 asks for 8 by 8 and
    // draws radius 4, even when the box gives the area more room.
    cr->arc(area.get_allocated_width() / 2.0, area.get_allocated_height() / 2.0, size / 2.0, 0, 2 * G_PI);
    cr->fill();
    return true;
  });
}

// A named colour of the style sheets as the widget's theme sets it; the
// default sheet defines every one it is asked for.
BrandColor namedColour(Gtk::Widget& widget, const char* name) {
  Gdk::RGBA colour;
  // An unknown name gives a default-constructed colour rather than failing.
  if (!widget.get_style_context()->lookup_color(name, colour)) return {};
  return {colour.get_red(), colour.get_green(), colour.get_blue(), colour.get_alpha()};
}

// A plain text of ours that wraps at any character where a word (a path)
// is too long for the line, and asks for no more width than the card has.
void showWrapped(Gtk::Label& label, const std::string& text) {
  label.set_use_markup(false);
  label.set_text(text);
  label.set_xalign(0);
  label.set_line_wrap(true);
  // WRAP_WORD_CHAR breaks between words first and inside a word only when one word alone overflows
  // the line.
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // 52 characters caps the width the label asks for, so a long text wraps instead of widening the
  // card.
  label.set_max_width_chars(52);
}

std::optional<std::filesystem::path> runSavePanel(Gtk::Widget& owner,
                                                  const ChromeCaptureSetup::ManifestSavePanel& panel) {
  auto* toplevel = dynamic_cast<Gtk::Window*>(owner.get_toplevel());
  Gtk::FileChooserDialog dialog(std::string(ChromeCaptureSetup::ManifestSavePanel::title),
                                Gtk::FILE_CHOOSER_ACTION_SAVE);
  // get_toplevel gives the topmost ancestor; the dialog attaches to it only when that ancestor is
  // a window that is a real toplevel, and otherwise stays unparented.
  if (toplevel && toplevel->get_is_toplevel()) dialog.set_transient_for(*toplevel);
  dialog.set_modal(true);
  dialog.add_button("Cancel", Gtk::RESPONSE_CANCEL);
  dialog.add_button(std::string(ChromeCaptureSetup::ManifestSavePanel::prompt), Gtk::RESPONSE_ACCEPT);
  dialog.set_default_response(Gtk::RESPONSE_ACCEPT);
  // The dialog itself asks before replacing an existing file, so the returned path may name a file
  // the user agreed to overwrite.
  dialog.set_do_overwrite_confirmation(true);
  dialog.set_create_folders(true);
  Gtk::Label message;
  showWrapped(message, panel.message);
  dialog.set_extra_widget(message);
  auto json = Gtk::FileFilter::create();
  json->set_name("JSON");
  json->add_mime_type("application/json");
  json->add_pattern("*.json");
  dialog.add_filter(json);
  // Without a start folder the chooser opens in its own default folder; the proposed name is
  // filled in either way.
  if (panel.startFolder) dialog.set_current_folder(panel.startFolder->string());
  dialog.set_current_name(panel.proposedName);
  // run blocks in a nested main loop until a response; any response but accept, closing the window
  // included, gives nothing.
  if (dialog.run() != Gtk::RESPONSE_ACCEPT) return std::nullopt;
  const std::string file = dialog.get_filename();
  // An accepted dialog with no file name also gives nothing, so callers never receive an empty
  // path.
  if (file.empty()) return std::nullopt;
  return std::filesystem::path(file);
}

void revealFolder(const std::filesystem::path& folder) {
  try {
    // The folder is opened as a file URI with the desktop's default handler; a failure is only
    // logged, and the form is not told.
    Gio::AppInfo::launch_default_for_uri(Glib::filename_to_uri(folder.string()));
  } catch (const Glib::Error& error) {
    log::warning(log::domain::bridge,
                 "the Chrome extension folder could not be shown (" + std::string(error.what()) + ")");
  }
}

void setUpEntry(Gtk::Entry& entry, ChromeSetupForm& form, ViewBinding& binding) {
  addStyle(entry, "bv-capture-mono");
  // The entry takes at most 256 characters, and every change is handed to the form at once.
  entry.set_max_length(256);
  binding.handle(entry.signal_changed(), [&entry, &form] { form.setExtensionID(entry.get_text()); });
}

// The actions both places share; the save button's label is set by its owner.
void connectActions(ChromeSetupForm& form, Gtk::Button& save, Gtk::Button& copy, Gtk::Button& reveal,
                    Gtk::Box& buttonRow, ViewBinding& binding) {
  // Save, copy and reveal only call the form; what they do and what feedback follows is up to the
  // form.
  binding.handle(save.signal_clicked(), [&form] { form.save(); });
  copy.set_label(std::string(form.copyTitle()));
  binding.handle(copy.signal_clicked(), [&form] { form.copy(); });
  reveal.set_label(std::string(form.revealTitle()));
  // no_show_all keeps a show_all on an ancestor from showing the button, so renderShared alone
  // decides its visibility.
  reveal.set_no_show_all(true);
  binding.handle(reveal.signal_clicked(), [&form] { form.reveal(); });
  // Only save and copy go into the shared row; each owner packs reveal where it belongs.
  buttonRow.pack_start(save, Gtk::PACK_SHRINK);
  buttonRow.pack_start(copy, Gtk::PACK_SHRINK);
}

// What both places show alike: the id and the buttons' state.
void renderShared(const ChromeSetupForm& form, Gtk::Entry& id, Gtk::Button& save, Gtk::Button& copy,
                  Gtk::Button& reveal) {
  reveal.set_visible(form.revealVisible());
  // The form's id is written back only when it differs from the entry's text, so an echo of the
  // user's own typing leaves the entry as it is.
  if (id.get_text() != form.extensionID()) id.set_text(form.extensionID());
  save.set_sensitive(form.installEnabled());
  // Copy follows the same flag as save, so the two are enabled and disabled together.
  copy.set_sensitive(form.installEnabled());
}

}  // namespace

ChromeSetupForm::Environment desktopChromeSetupEnvironment(const ChromeSetupSources& sources, Gtk::Widget& owner) {
  // The host path is read once and the extension folder is derived from it, so both name the same
  // install.
  const auto host = ChromeCaptureSetup::nativeHostPath();
  return ChromeSetupForm::Environment{
      .queue = sources.queue,
      .defaults = sources.defaults,
      .isListening = sources.isListening,
      .status = sources.status,
      .hostPath = host,
      .extensionFolder = ChromeCaptureSetup::extensionFolderPath(host),
      .configHome = configHome(),
      .chooseLocation =
          [&owner](const ChromeCaptureSetup::ManifestSavePanel& panel) { return runSavePanel(owner, panel); },
      .copyText = [](const std::string& text) { Gtk::Clipboard::get()->set_text(text); },
      .reveal = revealFolder,
  };
}

ChromeCaptureSetupCard::ChromeCaptureSetupCard(const ChromeSetupSources& sources)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14) {
  // The form is made in the body and not in the initialiser list because its environment needs
  // *this as the save dialog's owner.
  form_ = std::make_unique<ChromeSetupForm>(ChromeSetupPlace::card, desktopChromeSetupEnvironment(sources, *this));
  installAppStyle();
  addStyle(*this, "bv-capture-card");
  // 460 fixes the width the card asks for; its height is left free.
  set_size_request(460, -1);
  set_halign(Gtk::ALIGN_START);

  // The card's dot uses the fixed brand colours, sage while listening and rust otherwise; the
  // section's dot uses theme colours instead.
  drawDot(dot_, 8, [this] { return form_->listening() ? Brand::sage : Brand::rust; });
  statusText_.set_xalign(0);
  statusText_.set_line_wrap(true);
  statusRow_.pack_start(dot_, Gtk::PACK_SHRINK);
  statusRow_.pack_start(statusText_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(statusRow_, Gtk::PACK_SHRINK);
  divider_.set_opacity(0.4);
  pack_start(divider_, Gtk::PACK_SHRINK);

  addStyle(stepOneTitle_, "bv-capture-step-title");
  stepOneRow_.pack_start(stepOneTitle_, Gtk::PACK_SHRINK);
  stepOneRow_.pack_end(reveal_, Gtk::PACK_SHRINK);
  showWrapped(stepOneText_, form_->extensionText());
  addStyle(stepOneText_, "bv-secondary");
  stepOne_.pack_start(stepOneRow_, Gtk::PACK_SHRINK);
  stepOne_.pack_start(stepOneText_, Gtk::PACK_SHRINK);
  pack_start(stepOne_, Gtk::PACK_SHRINK);

  addStyle(stepTwoTitle_, "bv-capture-step-title");
  stepTwoTitle_.set_xalign(0);
  showWrapped(stepTwoText_, form_->connectText());
  addStyle(stepTwoText_, "bv-secondary");
  id_.set_placeholder_text("Paste 32-char Extension ID (from chrome://extensions)");
  setUpEntry(id_, *form_, binding_);
  save_.setLabel(std::string(form_->saveTitle()));
  connectActions(*form_, save_, copy_, reveal_, buttons_, binding_);
  stepTwo_.pack_start(stepTwoTitle_, Gtk::PACK_SHRINK);
  stepTwo_.pack_start(stepTwoText_, Gtk::PACK_SHRINK);
  stepTwo_.pack_start(id_, Gtk::PACK_SHRINK);
  stepTwo_.pack_start(buttons_, Gtk::PACK_SHRINK);
  pack_start(stepTwo_, Gtk::PACK_SHRINK);

  pack_start(feedback_, Gtk::PACK_SHRINK);
  // From here on, each content change of the form redraws the card.
  binding_.follow(form_->contentChanges(), [this](const auto&) { render(); });
}

void ChromeCaptureSetupCard::render() {
  assertOnMainThread();
  binding_.render([this] {
    statusText_.set_text(form_->statusLine());
    auto style = statusText_.get_style_context();
    // The status line takes the error class while not listening and loses it again once listening.
    if (form_->listening()) {
      style->remove_class("bv-error");
    } else {
      style->add_class("bv-error");
    }
    dot_.queue_draw();
    renderShared(*form_, id_, save_, copy_, reveal_);
    // Feedback shows as a success here unless the form flags it as an error.
    feedback_.setNotice(form_->feedback(), form_->feedbackIsError() ? NoticeKind::error : NoticeKind::success);
  });
}

ChromeCaptureSettingsSection::ChromeCaptureSettingsSection(const ChromeSetupSources& sources)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8) {
  form_ = std::make_unique<ChromeSetupForm>(ChromeSetupPlace::section, desktopChromeSetupEnvironment(sources, *this));
  installAppStyle();
  header_.set_xalign(0);
  addStyle(header_, "bv-capture-headline");
  pack_start(header_, Gtk::PACK_SHRINK);

  // The colour is looked up in the theme at each draw, so a theme change recolours the dot on its
  // next redraw.
  drawDot(dot_, 7, [this] { return namedColour(*this, form_->listening() ? "bv_success_color" : "bv_warning_color"); });
  addStyle(statusText_, "bv-secondary");
  statusRow_.pack_start(statusTitle_, Gtk::PACK_EXPAND_WIDGET);
  statusTitle_.set_xalign(0);
  statusRow_.pack_start(dot_, Gtk::PACK_SHRINK);
  statusRow_.pack_start(statusText_, Gtk::PACK_SHRINK);
  pack_start(statusRow_, Gtk::PACK_SHRINK);

  reveal_.set_halign(Gtk::ALIGN_START);
  pack_start(reveal_, Gtk::PACK_SHRINK);

  idTitle_.set_xalign(0);
  pack_start(idTitle_, Gtk::PACK_SHRINK);
  id_.set_placeholder_text("32-character ID (a–p)");
  setUpEntry(id_, *form_, binding_);
  pack_start(id_, Gtk::PACK_SHRINK);

  // The section's save button is a plain button; its label is set here before connectActions packs
  // it into the row.
  save_.set_label(std::string(form_->saveTitle()));
  connectActions(*form_, save_, copy_, reveal_, buttons_, binding_);
  pack_start(buttons_, Gtk::PACK_SHRINK);

  pack_start(feedback_, Gtk::PACK_SHRINK);

  showWrapped(footer_, form_->sectionFooter());
  addStyle(footer_, "bv-caption");
  addStyle(footer_, "bv-secondary");
  pack_start(footer_, Gtk::PACK_SHRINK);
  binding_.follow(form_->contentChanges(), [this](const auto&) { render(); });
}

void ChromeCaptureSettingsSection::render() {
  assertOnMainThread();
  binding_.render([this] {
    // The section shows the form's bridge state here, where the card shows its status line.
    statusText_.set_text(std::string(form_->bridgeState()));
    dot_.queue_draw();
    renderShared(*form_, id_, save_, copy_, reveal_);
    // Settings colours: red for a failure, secondary otherwise.
    feedback_.setNotice(form_->feedback(), form_->feedbackIsError() ? NoticeKind::error : NoticeKind::neutral);
  });
}

}  // namespace bv
