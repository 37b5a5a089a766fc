#include "app/settings/views/local_folders_section.h"

#include <string_view>
#include <utility>

#include "app/settings/views/section_parts.h"

namespace bv {

namespace {

// The chooser's text field for a typed location ("Ctrl+L"), when shown: a
// part of the toolkit's own without a public name.
Gtk::Entry* typedLocationField(Gtk::Widget& root) {
  if (auto* entry = dynamic_cast<Gtk::Entry*>(&root);
      entry && entry->get_mapped() && std::string_view(G_OBJECT_TYPE_NAME(entry->gobj())) == "GtkFileChooserEntry") {
    return entry;
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (Gtk::Entry* found = typedLocationField(*child)) return found;
    }
  }
  return nullptr;
}

// The folder the user chose: the typed location when there is one, made
// whole, else the highlighted row.
std::optional<std::string> chosenFolder(const std::string& typed, const std::string& currentFolder,
                                        const std::string& selected) {
  if (typed.empty()) return selected.empty() ? std::nullopt : std::optional(selected);
  if (typed == "~") return Glib::get_home_dir();
  if (typed.starts_with("~/")) return Glib::build_filename(Glib::get_home_dir(), typed.substr(2));
  if (typed.starts_with('/')) return typed;
  // A name typed in a listed folder; with no folder listed (a place such as
  // "Recent") it has no meaning of its own.
  if (currentFolder.empty()) return selected.empty() ? std::nullopt : std::optional(selected);
  return Glib::build_filename(currentFolder, typed);
}

}  // namespace

void realizeFocusBeforeKeys(Gtk::Window& window) {
  // Typing a path over the chooser's "Recent" list opens its location field
  // and focuses it inside a header that only slides in with the next frames;
  // until then the toolkit hands the keys to a field that is not realized,
  // drops them and complains. Realized first, the field takes them, as the
  // toolkit's own search entry does for the keys it is given.
  const auto realizeFocus = [&window](GdkEventKey*) {
    if (Gtk::Widget* focus = window.get_focus(); focus && !focus->get_realized()) gtk_widget_realize(focus->gobj());
    return false;
  };
  window.signal_key_press_event().connect(realizeFocus, false);
  window.signal_key_release_event().connect(realizeFocus, false);
}

std::optional<std::string> chosenFolderIn(Gtk::FileChooserDialog& chooser) {
  // What the user typed wins over the highlighted row, which the toolkit
  // returns once the field lost the focus. Empty for a place that is no
  // local file.
  const Gtk::Entry* typed = typedLocationField(chooser);
  return chosenFolder(typed ? std::string(typed->get_text()) : std::string(), chooser.get_current_folder(),
                      chooser.get_filename());
}

void chooseFolderWithDialog(Gtk::Widget& owner, std::function<void(std::optional<std::string>)> chosen) {
  auto* dialog = new Gtk::FileChooserDialog(std::string(LocalFoldersSectionModel::kChooserButton),
                                            Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
  if (auto* window = dynamic_cast<Gtk::Window*>(owner.get_toplevel()); window && window->get_is_toplevel()) {
    dialog->set_transient_for(*window);
  }
  dialog->set_modal(true);
  dialog->set_local_only(true);
  dialog->set_select_multiple(false);
  // No "Create Folder" button: approving picks a folder that exists.
  dialog->set_create_folders(false);
  // The home folder, never the toolkit's "Recent" start: a highlighted
  // recent folder is not one the user meant.
  dialog->set_current_folder(Glib::get_home_dir());
  dialog->add_button("Cancel", Gtk::RESPONSE_CANCEL);
  dialog->add_button(std::string(LocalFoldersSectionModel::kChooserButton), kApproveFolderResponse);
  dialog->set_default_response(kApproveFolderResponse);
  auto* message = Gtk::make_managed<Gtk::Label>(std::string(LocalFoldersSectionModel::kChooserMessage));
  message->set_xalign(0);
  message->show();
  dialog->set_extra_widget(*message);
  realizeFocusBeforeKeys(*dialog);
  dialog->signal_response().connect([dialog, chosen = std::move(chosen)](int response) {
    std::optional<std::string> path;
    if (response == kApproveFolderResponse) path = chosenFolderIn(*dialog);
    dialog->hide();
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
    chosen(std::move(path));
  });
  // The chooser shows its own parts as it needs them: showing them all
  // makes the toolkit complain about parts it meant to keep hidden.
  dialog->show();
}

LocalFoldersSection::LocalFoldersSection(std::shared_ptr<LocalFoldersSectionModel> model, FolderChooser chooser)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      model_(std::move(model)),
      chooser_(std::move(chooser)),
      add_(std::string(LocalFoldersSectionModel::kAddButton)) {
  pack_start(*section::header(LocalFoldersSectionModel::kHeader), Gtk::PACK_SHRINK);
  pack_start(rows_, Gtk::PACK_SHRINK);
  add_.set_halign(Gtk::ALIGN_START);
  pack_start(add_, Gtk::PACK_SHRINK);
  error_.set_max_width_chars(52);
  // A refusal names the path chosen: three lines for a long one.
  section::keepRoom(errorRoom_, error_, error_, 3);
  pack_start(errorRoom_, Gtk::PACK_SHRINK);
  pack_start(*section::footer(LocalFoldersSectionModel::kFooter), Gtk::PACK_SHRINK);

  binding_.handle(add_.signal_clicked(), [this] {
    model_->beginApproval();
    chooser_(*this, [weak = std::weak_ptr(model_)](std::optional<std::string> path) {
      auto model = weak.lock();
      if (model && path) model->approve(std::move(*path));
    });
  });
  binding_.follow(
      model_->contentChanges(), [this](const auto&) { renderContent(model_->content()); },
      ViewBinding::Redraw::whenIdle);
}

void LocalFoldersSection::renderContent(const LocalFoldersSectionContent& content) {
  section::clear(rows_);
  if (content.emptyText) rows_.pack_start(*section::secondary(*content.emptyText), Gtk::PACK_SHRINK);
  for (const LocalFolderRow& folder : content.rows) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    column->set_valign(Gtk::ALIGN_CENTER);
    auto* nameRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    Gtk::Label* name = section::name(folder.name);
    name->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    Pango::AttrList weight;
    auto medium = Pango::Attribute::create_attr_weight(Pango::WEIGHT_MEDIUM);
    weight.insert(medium);
    name->set_attributes(weight);
    nameRow->pack_start(*name, Gtk::PACK_SHRINK);
    if (folder.readOnlyBadge)
      nameRow->pack_start(*section::badge(LocalFoldersSectionModel::kReadOnly), Gtk::PACK_SHRINK);
    if (folder.missing) {
      Gtk::Label* missing = section::badge(LocalFoldersSectionModel::kMissing);
      section::style(*missing, "bv-error");
      missing->set_tooltip_text(std::string(LocalFoldersSectionModel::kMissingTooltip));
      nameRow->pack_start(*missing, Gtk::PACK_SHRINK);
    }
    column->pack_start(*nameRow, Gtk::PACK_SHRINK);
    Gtk::Label* detail = section::caption(folder.detail);
    detail->set_selectable(true);
    column->pack_start(*detail, Gtk::PACK_SHRINK);
    row->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);

    auto* access = Gtk::make_managed<Gtk::Button>(folder.accessButton);
    access->set_relief(Gtk::RELIEF_NONE);
    access->set_valign(Gtk::ALIGN_CENTER);
    access->set_tooltip_text(std::string(LocalFoldersSectionModel::kAccessTooltip));
    section::style(*access, "bv-secondary");
    access->signal_clicked().connect([this, id = folder.id] { model_->toggleReadOnly(id); });
    row->pack_start(*access, Gtk::PACK_SHRINK);

    auto* remove = Gtk::make_managed<Gtk::Button>(std::string(LocalFoldersSectionModel::kRemove));
    remove->set_relief(Gtk::RELIEF_NONE);
    remove->set_valign(Gtk::ALIGN_CENTER);
    section::style(*remove, "bv-error");
    remove->get_accessible()->set_name("Remove " + folder.name);
    remove->signal_clicked().connect([this, id = folder.id] { model_->remove(id); });
    row->pack_start(*remove, Gtk::PACK_SHRINK);
    rows_.pack_start(*row, Gtk::PACK_SHRINK);
  }
  add_.set_sensitive(content.addEnabled);
  error_.setNotice(content.errorText);
  show_all();
  renderConfirmation(content.confirmation);
}

void LocalFoldersSection::renderConfirmation(const std::optional<FolderConfirmation>& question) {
  if (question == asked_) return;
  asked_ = question;
  // Renders run from an idle callback, never inside the dialog's own
  // signal: it can go here.
  confirmation_.reset();
  if (!question) return;
  // Paths come from the file system: plain text, never markup.
  confirmation_ = section::questionDialog(
      dynamic_cast<Gtk::Window*>(get_toplevel()),
      {question->title, question->path + "\n\n" + question->access,
       std::string(LocalFoldersSectionModel::kConfirmCancel), std::string(LocalFoldersSectionModel::kConfirmButton)},
      [this](bool confirmed) {
        // The model's change closes the dialog on the next render.
        if (confirmed) {
          model_->confirm();
        } else {
          model_->decline();
        }
      });
  confirmation_->show();
}

std::unique_ptr<Gtk::Widget> makeLocalFoldersSection(std::shared_ptr<LocalWorkspaceStore> store, MainQueue& queue,
                                                     BackgroundWork& background) {
  return std::make_unique<LocalFoldersSection>(LocalFoldersSectionModel::create(std::move(store), queue, background));
}

}  // namespace bv
