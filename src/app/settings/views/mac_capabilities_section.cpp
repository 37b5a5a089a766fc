/*
 * Draws the Mac capabilities settings from its model. The capability switches are built once from
 * the model's first content. Each later content change is drawn when idle: every switch takes its
 * state, and the shortcuts and calendars parts are made when the content carries them and freed
 * when it does not. Shortcuts keeps its typed field and Allow button as the same widgets and
 * rebuilds its list, choose control and error only when they differ from what it last drew.
 * Calendars rebuilds its whole box on any difference. A listener on the owning window's active
 * state asks the model to refresh the calendars each time that window becomes active; it is
 * attached again whenever the section moves to another toplevel.
 */
#include "app/settings/views/mac_capabilities_section.h"

#include <string>
#include <utility>

#include "app/settings/views/section_parts.h"

namespace bv {

// The allowed shortcuts. The field and its button stay while the section is
// shown, so typing keeps the focus; the rest follows the model.
class MacCapabilitiesSection::Shortcuts : public Gtk::Box {
  using Model = MacCapabilitiesSectionModel;

 public:
  // The field and Allow button are members packed once, so focus and typed text survive redraws.
  // Only rows_ and choose_ are emptied and refilled by render, and keepRoom reserves two lines of
  // the error's font so the footer does not jump as a failure comes and goes.
  explicit Shortcuts(MacCapabilitiesSectionModel& model)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), model_(model), allow_(std::string(Model::kAllow)) {
    pack_start(*section::header(Model::kShortcutsHeader), Gtk::PACK_SHRINK);
    pack_start(rows_, Gtk::PACK_SHRINK);
    auto* fieldRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    field_.set_placeholder_text(std::string(Model::kShortcutPlaceholder));
    field_.get_accessible()->set_name(std::string(Model::kShortcutPlaceholder));
    fieldRow->pack_start(field_, Gtk::PACK_EXPAND_WIDGET);
    fieldRow->pack_start(allow_, Gtk::PACK_SHRINK);
    pack_start(*fieldRow, Gtk::PACK_SHRINK);
    pack_start(choose_, Gtk::PACK_SHRINK);
    error_.set_max_width_chars(52);
    section::keepRoom(errorRoom_, error_, error_, 2);
    pack_start(errorRoom_, Gtk::PACK_SHRINK);
    pack_start(*section::footer(Model::kShortcutsFooter), Gtk::PACK_SHRINK);

    // The field sends every edit to the model. Enter in the field and the Allow button both ask
    // the model to allow the name it holds, so the two paths cannot drift apart.
    binding_.handle(field_.signal_changed(), [this] { model_.setNewShortcutName(field_.get_text()); });
    binding_.handle(field_.signal_activate(), [this] { model_.allowTypedShortcut(); });
    binding_.handle(allow_.signal_clicked(), [this] { model_.allowTypedShortcut(); });
  }

  Gtk::Entry& field() { return field_; }

  // Each redraw runs inside binding_.render; the model's name and the Allow button's sensitivity
  // are applied on every call, before the change check in render.
  void update(const ShortcutsAllowlistContent& content) {
    binding_.render([&] { render(content); });
  }

 private:
  void render(const ShortcutsAllowlistContent& content) {
    // The text is written only when it differs from what the field holds, so a name the model
    // echoes back unchanged leaves the field being typed in as it is.
    if (field_.get_text() != content.newName) field_.set_text(content.newName);
    allow_.set_sensitive(content.allowEnabled);
    // Only what changed is built again: the menu stays open across a
    // change of the typed name.
    if (shown_ && shown_->rows == content.rows && shown_->emptyText == content.emptyText &&
        shown_->chooseButton == content.chooseButton && shown_->menu == content.menu &&
        shown_->errorText == content.errorText) {
      return;
    }
    // The content is remembered before anything is rebuilt, so the next call compares against what
    // is now on screen. clear deletes the old rows and the old choose control.
    shown_ = content;
    section::clear(rows_);
    if (content.emptyText) rows_.pack_start(*section::secondary(*content.emptyText), Gtk::PACK_SHRINK);
    for (const AllowedShortcutRow& allowed : content.rows) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      row->pack_start(*section::name(allowed.shown), Gtk::PACK_EXPAND_WIDGET);
      auto* remove = Gtk::make_managed<Gtk::Button>("Remove");
      remove->get_accessible()->set_name(allowed.removeAccessibleLabel);
      // Each Remove button captures its row's name by value, so it still names the right shortcut
      // after the content it came from is gone.
      remove->signal_clicked().connect([this, name = allowed.name] { model_.disallowShortcut(name); });
      row->pack_start(*remove, Gtk::PACK_SHRINK);
      rows_.pack_start(*row, Gtk::PACK_SHRINK);
    }
    section::clear(choose_);
    // A choose button, which asks the model to load the installed shortcuts, wins over the menu
    // when both are set; with neither, choose_ stays empty.
    if (content.chooseButton) {
      auto* button = Gtk::make_managed<Gtk::Button>(content.chooseButton->title);
      button->set_sensitive(content.chooseButton->enabled);
      button->set_halign(Gtk::ALIGN_START);
      button->signal_clicked().connect([this] { model_.loadInstalledShortcuts(); });
      choose_.pack_start(*button, Gtk::PACK_SHRINK);
    } else if (content.menu) {
      auto* button = Gtk::make_managed<Gtk::MenuButton>();
      button->set_label(std::string(Model::kShortcutsMenu));
      button->set_halign(Gtk::ALIGN_START);
      auto* menu = Gtk::make_managed<Gtk::Menu>();
      for (const std::string& name : *content.menu) {
        auto* item = Gtk::make_managed<Gtk::MenuItem>(name);
        item->signal_activate().connect([this, name] { model_.allowShortcut(name); });
        menu->append(*item);
      }
      // The menu is a popup rather than a child of this box, so the show_all at the end of render
      // would not reach its items.
      menu->show_all();
      button->set_popup(*menu);
      choose_.pack_start(*button, Gtk::PACK_SHRINK);
    }
    error_.setNotice(content.errorText);
    show_all();
  }

  MacCapabilitiesSectionModel& model_;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::Entry field_;
  Gtk::Button allow_;
  Gtk::Box choose_{Gtk::ORIENTATION_VERTICAL, 0};
  NoticeLabel error_;
  Gtk::Box errorRoom_{Gtk::ORIENTATION_VERTICAL, 0};
  std::optional<ShortcutsAllowlistContent> shown_;
  ViewBinding binding_;
};

// Lists the shared calendars, each with a switch, plus an optional access button and a note when
// access is off. Equal content returns early; any difference rebuilds the whole box.
class MacCapabilitiesSection::Calendars : public Gtk::Box {
 public:
  explicit Calendars(MacCapabilitiesSectionModel& model) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), model_(model) {
    pack_start(*section::header(Model::kCalendarsHeader), Gtk::PACK_SHRINK);
    pack_start(content_, Gtk::PACK_SHRINK);
    pack_start(*section::footer(Model::kCalendarsFooter), Gtk::PACK_SHRINK);
  }

  void update(const SharedCalendarsContent& content) {
    if (shown_ == content) return;
    shown_ = content;
    section::clear(content_);
    if (content.emptyText) content_.pack_start(*section::secondary(*content.emptyText), Gtk::PACK_SHRINK);
    for (const SharedCalendarSwitch& calendar : content.calendars) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      row->pack_start(*section::name(calendar.title), Gtk::PACK_EXPAND_WIDGET);
      auto* toggle = Gtk::make_managed<Gtk::Switch>();
      // The switch's state is set before its handler is connected, so drawing a calendar does not
      // send setCalendarShared back to the model.
      toggle->set_active(calendar.on);
      toggle->set_valign(Gtk::ALIGN_CENTER);
      toggle->get_accessible()->set_name(calendar.title);
      toggle->property_active().signal_changed().connect(
          [this, toggle, id = calendar.id] { model_.setCalendarShared(id, toggle->get_active()); });
      row->pack_start(*toggle, Gtk::PACK_SHRINK);
      content_.pack_start(*row, Gtk::PACK_SHRINK);
    }
    if (content.accessButton) {
      auto* button = Gtk::make_managed<Gtk::Button>(*content.accessButton);
      button->set_halign(Gtk::ALIGN_START);
      button->set_sensitive(content.accessButtonEnabled);
      button->signal_clicked().connect([this] { model_.requestCalendarAccess(); });
      content_.pack_start(*button, Gtk::PACK_SHRINK);
    }
    if (content.accessOffText) {
      content_.pack_start(*section::secondary(*content.accessOffText), Gtk::PACK_SHRINK);
    }
    show_all();
  }

 private:
  using Model = MacCapabilitiesSectionModel;
  MacCapabilitiesSectionModel& model_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 6};
  std::optional<SharedCalendarsContent> shown_;
};

// The switch set is fixed here from the model's content at construction. renderContent looks each
// switch up with at(), so a capability first named in later content would throw std::out_of_range.
MacCapabilitiesSection::MacCapabilitiesSection(std::shared_ptr<MacCapabilitiesSectionModel> model)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16), model_(std::move(model)) {
  auto* capabilities = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  capabilities->pack_start(*section::header(MacCapabilitiesSectionModel::kHeader), Gtk::PACK_SHRINK);
  for (const MacCapabilitySwitch& entry : model_->content().switches) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    label->pack_start(*section::name(entry.title), Gtk::PACK_SHRINK);
    label->pack_start(*section::caption(entry.description), Gtk::PACK_SHRINK);
    row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    auto* toggle = Gtk::make_managed<Gtk::Switch>();
    toggle->set_valign(Gtk::ALIGN_CENTER);
    toggle->get_accessible()->set_name(entry.title);
    // Flipping a switch sends its capability and new state to the model. Its starting state is not
    // set here but by renderContent.
    binding_.handle(toggle->property_active().signal_changed(), [this, toggle, capability = entry.capability] {
      model_->setEnabled(capability, toggle->get_active());
    });
    row->pack_start(*toggle, Gtk::PACK_SHRINK);
    capabilities->pack_start(*row, Gtk::PACK_SHRINK);
    switches_[entry.capability] = toggle;
  }
  capabilities->pack_start(*section::footer(MacCapabilitiesSectionModel::kFooter), Gtk::PACK_SHRINK);
  pack_start(*capabilities, Gtk::PACK_SHRINK);

  // A hierarchy change may put the section in another window, or in none, so the window listener
  // is attached again each time.
  signal_hierarchy_changed().connect([this](Gtk::Widget*) { followWindow(); });
  binding_.follow(
      model_->contentChanges(), [this](const auto&) { renderContent(model_->content()); },
      ViewBinding::Redraw::whenIdle);
}

// The window listener captures this, and the window can outlive the section, so it is cut here.
MacCapabilitiesSection::~MacCapabilitiesSection() { windowActive_.disconnect(); }

Gtk::Entry* MacCapabilitiesSection::shortcutNameField() { return shortcuts_ ? &shortcuts_->field() : nullptr; }

void MacCapabilitiesSection::followWindow() {
  windowActive_.disconnect();
  // When the section is in no window, get_toplevel returns a non-window ancestor and the cast
  // gives null; a window that is not a toplevel is skipped as well.
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (!window || !window->get_is_toplevel()) return;
  windowActive_ = window->property_is_active().signal_changed().connect([this, window] {
    // Only the change to active triggers a refresh; losing focus does nothing.
    if (window->is_active()) model_->refreshCalendars();
  });
}

void MacCapabilitiesSection::renderContent(const MacCapabilitiesContent& content) {
  for (const MacCapabilitySwitch& entry : content.switches) switches_.at(entry.capability)->set_active(entry.on);

  // Freeing a subsection takes it out of this box. Bringing it back later makes a new one,
  // appended at the end.
  if (!content.shortcuts) {
    shortcuts_.reset();
  } else {
    if (!shortcuts_) {
      shortcuts_ = std::make_unique<Shortcuts>(*model_);
      pack_start(*shortcuts_, Gtk::PACK_SHRINK);
    }
    shortcuts_->update(*content.shortcuts);
  }
  if (!content.calendars) {
    calendars_.reset();
  } else {
    if (!calendars_) {
      calendars_ = std::make_unique<Calendars>(*model_);
      pack_start(*calendars_, Gtk::PACK_SHRINK);
    }
    calendars_->update(*content.calendars);
  }
  // The shortcuts section stays above the calendars one.
  if (shortcuts_) reorder_child(*shortcuts_, 1);
  show_all();
}

std::unique_ptr<Gtk::Widget> makeMacCapabilitiesSection(MacCapabilitiesSectionModel::Parts parts) {
  return std::make_unique<MacCapabilitiesSection>(MacCapabilitiesSectionModel::create(std::move(parts)));
}

}  // namespace bv
