/*
 * Builds the floating capture panel's widgets once and connects each of them to the panel model or
 * to the controller's outbox through a view binding. Typing, kind toggles, clicks, keys and file
 * drops go to the model. The values the window follows come back through follow(), and each one
 * calls only the render step for the part it touches. render() runs the full redraw inside the
 * binding so widget handlers do not echo programmatic changes. show() places the window on the
 * monitor under the pointer and records how to hand focus back; hide() uses that record.
 */
#include "quickcapture/views/quick_capture_panel_window.h"

#include "core/concurrency/main_thread.h"
#include "quickcapture/panel_placement.h"
#include "ui/app_style.h"
#include "ui/label.h"

namespace bv {

namespace {

// The order of the kind buttons in their row; buildKinds makes one radio button per entry.
constexpr QuickCaptureKind kKinds[] = {QuickCaptureKind::task, QuickCaptureKind::note, QuickCaptureKind::question};

}  // namespace

// The pack_start order below is the panel's top-to-bottom layout. show_all must come before
// render(), because render hides an empty outbox and show_all would otherwise show it again.
QuickCapturePanelWindow::QuickCapturePanelWindow(QuickCaptureController& controller,
                                                 QuickCapturePanelModel::Actions actions,
                                                 QuickCapturePanelModel::Followed followed, MainQueue& queue)
    : controller_(controller), model_(queue, controller, std::move(actions), followed) {
  setUpWindow();
  column_.set_border_width(16);
  column_.pack_start(buildHeader(), Gtk::PACK_SHRINK);
  column_.pack_start(buildKinds(), Gtk::PACK_SHRINK);
  column_.pack_start(buildEditor(), Gtk::PACK_SHRINK);
  column_.pack_start(cutNotice_, Gtk::PACK_SHRINK);
  column_.pack_start(buildActions(), Gtk::PACK_SHRINK);
  column_.pack_start(writeFailure_, Gtk::PACK_SHRINK);
  column_.pack_start(movedAside_, Gtk::PACK_SHRINK);
  column_.pack_start(buildOutbox(), Gtk::PACK_SHRINK);
  add(column_);
  connectKeys();
  follow();
  column_.show_all();
  render();
}

QuickCapturePanelWindow::~QuickCapturePanelWindow() = default;

// An undecorated, always-on-top utility window kept off the taskbar and pager. Its width is fixed
// at kWidth, and a height of -1 lets the content decide.
void QuickCapturePanelWindow::setUpWindow() {
  set_title("Quick Capture");
  set_decorated(false);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_UTILITY);
  set_keep_above(true);
  set_skip_taskbar_hint(true);
  set_skip_pager_hint(true);
  set_resizable(false);
  set_default_size(kWidth, -1);
  set_size_request(kWidth, -1);
  installAppStyle();
}

// The icon and bold title are packed from the start. The close box, shortcut and slug are packed
// from the end, so they read slug, shortcut, close from left to right.
Gtk::Widget& QuickCapturePanelWindow::buildHeader() {
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* icon = Gtk::make_managed<Gtk::Image>("starred-symbolic", Gtk::ICON_SIZE_MENU);
  addStyle(*icon, "bv-secondary");
  header->pack_start(*icon, Gtk::PACK_SHRINK);
  auto* title = makeLabel("Brivanta Quick Capture", {}, {.centred = true});
  Pango::AttrList bold;
  auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
  bold.insert(weight);
  title->set_attributes(bold);
  header->pack_start(*title, Gtk::PACK_SHRINK);
  // With no_show_all set, the constructor's show_all leaves these hidden; renderButtons alone
  // decides their visibility from the model.
  for (const char* style : {"bv-secondary", "bv-caption", "monospace"}) addStyle(shortcut_, style);
  shortcut_.set_no_show_all(true);
  // The panel has no title bar: its own close box, which keeps the text as Escape does.
  close_.set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
  close_.set_relief(Gtk::RELIEF_NONE);
  close_.set_tooltip_text("Close (Escape)");
  close_.get_accessible()->set_name("Close");
  close_.set_focus_on_click(false);
  // Goes through the binding, so this handler is blocked while render runs.
  binding_.handle(close_.signal_clicked(), [this] { model_.escape(); });
  header->pack_end(close_, Gtk::PACK_SHRINK);
  header->pack_end(shortcut_, Gtk::PACK_SHRINK);
  addStyle(slug_, "bv-chip");
  slug_.set_no_show_all(true);
  header->pack_end(slug_, Gtk::PACK_SHRINK);
  return *header;
}

Gtk::Widget& QuickCapturePanelWindow::buildKinds() {
  auto* kindRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  addStyle(*kindRow, "linked");
  for (auto kind : kKinds) {
    // All buttons share kindGroup_. set_mode(false) draws them as toggle buttons, which the
    // "linked" style joins into one strip.
    auto* button = Gtk::make_managed<Gtk::RadioButton>(kindGroup_, std::string(quickCaptureKindLabel(kind)));
    button->set_mode(false);
    // toggled fires on both the button turning off and the one turning on. Switching from task to
    // note fires task (inactive, ignored), then note (active, setKind(note)).
    binding_.handle(button->signal_toggled(), [this, button, kind] {
      if (button->get_active()) model_.setKind(kind);
    });
    kinds_.emplace_back(kind, button);
    kindRow->pack_start(*button, Gtk::PACK_SHRINK);
  }
  return *kindRow;
}

Gtk::Widget& QuickCapturePanelWindow::buildEditor() {
  // The editor's visible content height grows with the text from 72 up to 110 pixels, then
  // scrolls.
  editor_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  editorFrame_.add(editor_);
  editorFrame_.set_min_content_height(72);
  editorFrame_.set_max_content_height(110);
  editorFrame_.set_propagate_natural_height(true);
  addStyle(editorFrame_, "bv-editor");
  // Each buffer change copies the whole text into the model and refreshes the buttons, since
  // canSave depends on the text. The binding blocks this handler during render, so renderText's
  // set_text does not feed back.
  binding_.handle(editor_.get_buffer()->signal_changed(), [this] {
    model_.text().set(editor_.get_buffer()->get_text());
    renderButtons();
  });
  // Files dropped on the editor go to the evidence review. The drop is the
  // panel's own: its data is asked for once and the drop finished once,
  // where the toolkit's default and the text view's own handler would each
  // ask (and finish) again.
  editor_.drag_dest_set({Gtk::TargetEntry("text/uri-list")}, Gtk::DEST_DEFAULT_MOTION | Gtk::DEST_DEFAULT_HIGHLIGHT,
                        Gdk::ACTION_COPY);
  // Before the text view's own handler, which it stops; no render sets
  // these off, so they need no blocking.
  editor_.signal_drag_drop().connect(
      [this](const Glib::RefPtr<Gdk::DragContext>& context, int, int, guint time) {
        // An empty target or "NONE" means the source offers no URI list, so the drop is refused
        // immediately.
        const auto target = editor_.drag_dest_find_target(context);
        if (target.empty() || target == "NONE") {
          context->drag_finish(false, false, time);
        } else {
          // The data arrives later through drag_data_received, which calls dropped().
          editor_.drag_get_data(context, target, time);
        }
        // Returning true claims the drop, so the text view's own drop handling never runs.
        return true;
      },
      false);
  // Before the text view's own handler too, which would insert the names
  // and finish the drop again.
  editor_.signal_drag_data_received().connect(
      [this](const Glib::RefPtr<Gdk::DragContext>& context, int, int, const Gtk::SelectionData& data, guint,
             guint time) { dropped(context, data, time); },
      false);
  // Returning false leaves motion handling to the DEST_DEFAULT_MOTION behaviour set above.
  binding_.handle(editor_.signal_drag_motion(), [this](const Glib::RefPtr<Gdk::DragContext>&, int, int, guint) {
    addStyle(editorFrame_, "bv-drop-target");
    return false;
  });
  binding_.handle(editor_.signal_drag_leave(), [this](const Glib::RefPtr<Gdk::DragContext>&, guint) {
    editorFrame_.get_style_context()->remove_class("bv-drop-target");
  });
  return editorFrame_;
}

// The capture button sits at the left. Save and Open are packed from the end, so Open is the
// rightmost. Feedback goes on its own line under the row.
Gtk::Widget& QuickCapturePanelWindow::buildActions() {
  auto* actionRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // The icon and its title in a box of their own, spaced apart whatever
  // the desktop's theme gives a button's image.
  auto* captureContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, kIconSpacing);
  captureContent->pack_start(*Gtk::make_managed<Gtk::Image>("camera-photo-symbolic", Gtk::ICON_SIZE_BUTTON),
                             Gtk::PACK_SHRINK);
  captureContent->pack_start(*makeLabel(kCaptureScreenTitle), Gtk::PACK_SHRINK);
  capture_.add(*captureContent);
  capture_.get_accessible()->set_name(kCaptureScreenTitle);
  // Both the button and its accessible name use kCaptureScreenTitle, so screen readers hear what
  // is shown.
  binding_.handle(capture_.signal_clicked(), [this] { model_.captureScreen(); });
  addStyle(feedback_, "bv-secondary");
  addStyle(feedback_, "bv-caption");
  // Said under the text while it is longer than a capture keeps.
  cutNotice_.set_max_width_chars(60);
  // A drop's outcome is told whole, on a line of its own under the buttons.
  feedback_.set_line_wrap(true);
  feedback_.set_xalign(0);
  // Hidden until renderNotes has feedback to show; no_show_all keeps the constructor's show_all
  // from revealing an empty line.
  feedback_.set_no_show_all(true);
  // The flag separates the two buttons: false for Save, true for Open, the same call Ctrl+Return
  // makes.
  binding_.handle(save_.signal_clicked(), [this] { model_.submit(false); });
  addStyle(open_, "suggested-action");
  binding_.handle(open_.signal_clicked(), [this] { model_.submit(true); });
  actionRow->pack_start(capture_, Gtk::PACK_SHRINK);
  actionRow->pack_end(open_, Gtk::PACK_SHRINK);
  actionRow->pack_end(save_, Gtk::PACK_SHRINK);
  // These notices are packed by the constructor, not here; only their natural width is capped
  // here.
  writeFailure_.set_max_width_chars(60);
  movedAside_.set_max_width_chars(60);
  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  actions->pack_start(*actionRow, Gtk::PACK_SHRINK);
  actions->pack_start(feedback_, Gtk::PACK_SHRINK);
  return *actions;
}

// A separator, a header with the model's outbox text and a Clear button, then rows_ in a scroller.
// The scroller scrolls vertically once the rows pass 84 pixels. renderList hides the whole section
// when there are no entries.
Gtk::Widget& QuickCapturePanelWindow::buildOutbox() {
  outbox_.pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  addStyle(outboxHeader_, "bv-secondary");
  addStyle(outboxHeader_, "bv-caption");
  header->pack_start(outboxHeader_, Gtk::PACK_SHRINK);
  auto* clear = Gtk::make_managed<Gtk::Button>("Clear");
  clear->set_relief(Gtk::RELIEF_NONE);
  binding_.handle(clear->signal_clicked(), [this] { model_.clearOutbox(); });
  header->pack_end(*clear, Gtk::PACK_SHRINK);
  outbox_.pack_start(*header, Gtk::PACK_SHRINK);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_max_content_height(84);
  scroller->set_propagate_natural_height(true);
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(rows_);
  outbox_.pack_start(*scroller, Gtk::PACK_SHRINK);
  return outbox_;
}

void QuickCapturePanelWindow::connectKeys() {
  // The window's own keys and close box, before the editor sees them; no
  // render sets them off, so they need no blocking.
  // Ctrl+Return is "Capture & Open"; Escape hides the panel.
  signal_key_press_event().connect(
      [this](GdkEventKey* key) {
        // Escape goes to the model, as the close box does.
        if (key->keyval == GDK_KEY_Escape) {
          model_.escape();
          return true;
        }
        // A bit test on the state, so Ctrl+Enter still counts with other modifiers held.
        if ((key->keyval == GDK_KEY_Return || key->keyval == GDK_KEY_KP_Enter) && (key->state & GDK_CONTROL_MASK)) {
          // The key is consumed even when saving is not allowed, so the editor never turns
          // Ctrl+Return into a line break.
          if (model_.canSave()) model_.submit(true);
          return true;
        }
        // Every other key reaches the editor.
        return false;
      },
      false);
  // A close request from the window manager is treated as Escape. Returning true keeps the window
  // from being destroyed, so it can be shown again.
  signal_delete_event().connect([this](GdkEventAny*) {
    model_.escape();
    return true;
  });
}

// Each followed value triggers only the render step for its own part, not a full render.
void QuickCapturePanelWindow::follow() {
  binding_.follow(model_.text(), [this](const auto&) { renderText(); });
  binding_.follow(model_.feedback(), [this](const auto&) { renderNotes(); });
  // A change to either outbox notice redraws all the notes together.
  for (auto* notice : {&controller_.outbox().writeFailure(), &controller_.outbox().movedAside()}) {
    binding_.follow(*notice, [this](const auto&) { renderNotes(); });
  }
  binding_.follow(controller_.hotKeyActive(), [this](bool) { renderButtons(); });
  binding_.follow(controller_.outbox().entries(), [this](const auto&) { renderList(); });
  // The app's state changes while the panel stays open: the capture button
  // and the workspace (with its entries) follow it.
  binding_.follow(model_.captureBlocked(), [this](const auto&) { renderButtons(); });
  binding_.follow(model_.workspace(), [this](const auto&) {
    renderButtons();
    renderList();
  });
}

// Runs inside the binding so the kind, editor and other handlers stay blocked while widgets are
// set.
void QuickCapturePanelWindow::render() {
  binding_.render([this] {
    // Activating the model's kind deactivates the others through the radio group; the blocked
    // toggled handler does not call setKind again.
    for (auto& [kind, button] : kinds_) {
      if (kind == model_.kind()) button->set_active(true);
    }
    renderText();
    renderNotes();
    renderList();
  });
}

// The buffer is replaced only when it differs. In the usual case, where the model already holds
// what was typed, the cursor and selection are left alone.
void QuickCapturePanelWindow::renderText() {
  const std::string text = model_.text().get();
  if (editor_.get_buffer()->get_text() != text) editor_.get_buffer()->set_text(text);
  cutNotice_.setNotice(model_.cutNotice(), NoticeKind::warning);
  renderButtons();
}

// The feedback line is shown only while the model has feedback. The two outbox notices take their
// text straight from the controller's outbox.
void QuickCapturePanelWindow::renderNotes() {
  const auto feedback = model_.feedback().get();
  feedback_.set_text(feedback.value_or(""));
  feedback_.set_visible(feedback.has_value());
  writeFailure_.setNotice(controller_.outbox().writeFailure().get());
  movedAside_.setNotice(controller_.outbox().movedAside().get(), NoticeKind::warning);
}

// Save and Open share one canSave test. The capture button is disabled whenever the model gives a
// reason, and that reason becomes its tooltip (empty otherwise). The slug and shortcut labels are
// hidden when the model has none.
void QuickCapturePanelWindow::renderButtons() {
  const bool canSave = model_.canSave();
  save_.set_sensitive(canSave);
  open_.set_sensitive(canSave);
  const auto captureReason = model_.captureScreenUnavailableReason();
  capture_.set_sensitive(!captureReason);
  capture_.set_tooltip_text(captureReason.value_or(""));
  const auto slug = model_.workspaceSlug();
  slug_.set_text(slug.value_or(""));
  slug_.set_visible(slug.has_value());
  const auto shortcut = model_.shortcutLabel();
  shortcut_.set_text(shortcut.value_or(""));
  shortcut_.set_visible(shortcut.has_value());
}

// The rows are rebuilt from scratch on each call.
void QuickCapturePanelWindow::renderList() {
  for (auto* child : rows_.get_children()) rows_.remove(*child);
  const auto entries = model_.listedEntries();
  outboxHeader_.set_text(model_.outboxHeader());
  // At most kListedRows rows are shown, however many entries the model lists.
  for (std::size_t i = 0; i < entries.size() && i < QuickCapturePanelModel::kListedRows; ++i) {
    // A copy, so the Open handler below can capture it by value and stay valid after the list is
    // rebuilt.
    const QuickCaptureEntry entry = entries[i];
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    row->pack_start(*makeLabel(std::string(quickCaptureKindLabel(entry.kind)), {"bv-chip"}), Gtk::PACK_SHRINK);
    auto* text = makeLabel(entry.text, {"bv-caption"});
    text->set_ellipsize(Pango::ELLIPSIZE_END);
    text->set_single_line_mode(true);
    row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
    // The row's buttons go with the row: render never sets them, so they
    // are not the binding's.
    auto* remove = Gtk::make_managed<Gtk::Button>();
    remove->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
    remove->set_relief(Gtk::RELIEF_NONE);
    remove->set_tooltip_text("Remove");
    // Captures the entry id by value, so a later rebuild does not change which entry this button
    // removes.
    remove->signal_clicked().connect([this, id = entry.id] { model_.removeEntry(id); });
    row->pack_end(*remove, Gtk::PACK_SHRINK);
    auto* open = Gtk::make_managed<Gtk::Button>("Open");
    open->set_relief(Gtk::RELIEF_NONE);
    open->signal_clicked().connect([this, entry] { model_.openEntry(entry); });
    row->pack_end(*open, Gtk::PACK_SHRINK);
    rows_.pack_start(*row, Gtk::PACK_SHRINK);
  }
  // show_all is needed here because the newly made rows start hidden.
  if (entries.empty()) {
    outbox_.hide();
  } else {
    outbox_.show_all();
  }
}

// Stops the default handler from inserting the URIs as text. It ignores a repeated answer for the
// same context and time. Each URI is turned into a local path; URIs that fail to convert are only
// counted. The model decides whether the drop is taken.
void QuickCapturePanelWindow::dropped(const Glib::RefPtr<Gdk::DragContext>& context, const Gtk::SelectionData& data,
                                      guint time) {
  // The drop's text must not land in the editor.
  editor_.signal_drag_data_received().emission_stop();
  // A source may answer a drop more than once: the files of one drop are
  // taken once.
  if (lastDrop_ && lastDrop_->first == context && lastDrop_->second == time) return;
  // Kept until the next drop, so a second data delivery for this one is skipped.
  lastDrop_ = std::pair(context, time);
  editorFrame_.get_style_context()->remove_class("bv-drop-target");
  std::vector<std::filesystem::path> files;
  std::size_t webAddresses = 0;
  for (const auto& uri : data.get_uris()) {
    try {
      files.emplace_back(Glib::filename_from_uri(uri));
    } catch (const Glib::Error&) {
      // Not a local file (a link dragged from a browser): said, not reviewed.
      ++webAddresses;
    }
  }
  const bool taken = model_.handleFileDrop(files, webAddresses);
  // The second argument is false, so the source is not asked to delete its files.
  context->drag_finish(taken, false, time);
}

// Asked before showing, so the callback refers to the window that had focus before the panel.
void QuickCapturePanelWindow::show() {
  assertOnMainThread();
  if (focusReturn_) giveFocusBack_ = focusReturn_();
  auto display = get_display();
  int px = 0;
  int py = 0;
  // The panel opens on the monitor under the pointer, falling back to the primary monitor.
  display->get_default_seat()->get_pointer()->get_position(px, py);
  auto monitor = display->get_monitor_at_point(px, py);
  if (!monitor) monitor = display->get_primary_monitor();
  // Shown before get_size, so the origin is computed from the window's current size.
  Gtk::Window::show();
  if (monitor) {
    Gdk::Rectangle area;
    monitor->get_workarea(area);
    int width = 0;
    int height = 0;
    get_size(width, height);
    const auto origin =
        quickCapturePanelOrigin({area.get_x(), area.get_y(), area.get_width(), area.get_height()}, width, height);
    move(origin.x, origin.y);
  } else {
    // With no monitor found, the window manager centres the panel.
    set_position(Gtk::WIN_POS_CENTER);
  }
  // Refreshes the panel from the model before it is presented, then puts the caret in the editor.
  render();
  present();
  editor_.grab_focus();
  model_.appeared();
}

// Focus is handed back only when the caller asks. The callback is cleared in either case, so a
// later hide never uses one from an earlier show.
void QuickCapturePanelWindow::hide(bool restoreFocus) {
  assertOnMainThread();
  Gtk::Window::hide();
  if (restoreFocus && giveFocusBack_) giveFocusBack_();
  giveFocusBack_ = nullptr;
}

}  // namespace bv
