/*
 * Builds the GTK panel once and redraws it from HUDContent. The constructor lays out the rows,
 * connects the buttons, picker and keys to model calls, and follows contentChanges, drawing
 * model_.content() on each change. draw keeps the last drawn content in shown_, so the picker and
 * step list are rebuilt only when their part changed. Key presses reach onKey before the default
 * handlers, so the kill switch can consume them.
 */
#include "computeruse/views/computer_use_hud_panel.h"

#include <algorithm>

#include "core/concurrency/main_thread.h"
#include "ui/app_style.h"
#include "ui/label.h"

namespace bv {

namespace {

void style(Gtk::Widget& widget, std::initializer_list<const char*> classes) {
  for (const char* name : classes) addStyle(widget, name);
}

// Left-aligned, one line, ellipsized at the end; used by every label here that shows text of
// unknown length.
void oneLine(Gtk::Label& label, std::initializer_list<const char*> classes) {
  label.set_xalign(0);
  label.set_ellipsize(Pango::ELLIPSIZE_END);
  label.set_single_line_mode(true);
  style(label, classes);
}

void showIf(Gtk::Widget& widget, bool shown) {
  if (shown) {
    widget.show();
  } else {
    widget.hide();
  }
}

void setTone(Gtk::Label& label, HUDContent::Tone tone) {
  auto context = label.get_style_context();
  // Every tone class is removed first, so a change of tone leaves no stale class; armed alone adds
  // two classes.
  for (const char* name : {"bv-success", "bv-hud-armed", "bv-error", "bv-secondary", "bv-warning"}) {
    context->remove_class(name);
  }
  switch (tone) {
    case HUDContent::Tone::armed: style(label, {"bv-success", "bv-hud-armed"}); break;
    case HUDContent::Tone::stopped: style(label, {"bv-error"}); break;
    case HUDContent::Tone::idle: style(label, {"bv-secondary"}); break;
    case HUDContent::Tone::warning: style(label, {"bv-warning"}); break;
  }
}

}  // namespace

ComputerUseHUDPanel::ComputerUseHUDPanel(ComputerUseHUDModel& model) : model_(model) {
  assertOnMainThread();
  setUpWindow();
  buildPicker();
  buildButtons();
  buildStatus();
  buildSummary();
  buildNotices();
  buildSteps();
  add(column_);
  // show_all runs before any draw, so draw's showIf calls decide which of the shown widgets stay
  // visible.
  column_.show_all();
  connectHandlers();
  binding_.follow(model_.contentChanges(), [this](const auto&) { draw(model_.content()); });
}

void ComputerUseHUDPanel::setUpWindow() {
  set_title(kHUDTitle);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_UTILITY);
  set_keep_above(true);
  set_skip_taskbar_hint(true);
  set_skip_pager_hint(true);
  // Shown without taking the keyboard from the application in front.
  set_focus_on_map(false);
  set_resizable(false);
  set_size_request(kWidth, kHeight);
  set_position(Gtk::WIN_POS_CENTER);
  // Sticky, so it appears on every workspace.
  stick();
  installAppStyle();
  style(*this, {"bv-hud"});
  column_.set_border_width(12);
}

void ComputerUseHUDPanel::buildPicker() {
  picker_.set_hexpand(true);
  picker_.set_tooltip_text("Target App");
  // The combo box has no visible label, so screen readers get this name.
  picker_.get_accessible()->set_name("Target App");
  refresh_.set_label(kRefreshButton);
  pickerRow_.pack_start(picker_, true, true);
  pickerRow_.pack_start(refresh_, false, false);
  column_.pack_start(pickerRow_, false, false);
}

void ComputerUseHUDPanel::buildButtons() {
  observe_.set_label(kObserveButton);
  arm_.set_label(kArmButton);
  stop_.set_label(kStopButton);
  style(stop_, {"bv-hud-stop"});
  buttonRow_.pack_start(observe_, false, false);
  buttonRow_.pack_start(arm_, false, false);
  buttonRow_.pack_start(stop_, false, false);
  column_.pack_start(buttonRow_, false, false);
}

void ComputerUseHUDPanel::buildStatus() {
  oneLine(status_, {"bv-caption"});
  oneLine(statusDetail_, {"bv-caption2", "bv-secondary"});
  statusBox_.pack_start(status_, false, false);
  statusBox_.pack_start(statusDetail_, false, false);
  column_.pack_start(statusBox_, false, false);
}

void ComputerUseHUDPanel::buildSummary() {
  oneLine(observed_, {"bv-caption", "bv-hud-observed"});
  oneLine(nodes_, {"bv-caption2", "bv-secondary"});
  summary_.pack_start(observed_, false, false);
  summary_.pack_start(nodes_, false, false);
  style(summary_, {"bv-hud-summary"});
  column_.pack_start(summary_, false, false);
}

void ComputerUseHUDPanel::buildNotices() {
  oneLine(notice_, {"bv-caption2", "bv-secondary"});
  // Undoes part of oneLine: the notice wraps onto several lines instead of being ellipsized.
  notice_.set_single_line_mode(false);
  notice_.set_line_wrap(true);
  notice_.set_ellipsize(Pango::ELLIPSIZE_NONE);
  column_.pack_start(error_, false, false);
  column_.pack_start(notice_, false, false);
}

void ComputerUseHUDPanel::buildSteps() {
  oneLine(stepsTitle_, {"bv-caption", "bv-secondary"});
  stepsTitle_.set_text(kRecentSteps);
  oneLine(noSteps_, {"bv-caption2", "bv-secondary"});
  noSteps_.set_text(kNoSteps);
  stepsScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  stepsScroll_.set_vexpand(true);
  stepsScroll_.add(steps_);
  // The divider, title and empty-state label sit above the scrolled list, in this order.
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&divider_, &stepsTitle_, &noSteps_}) {
    column_.pack_start(*widget, false, false);
  }
  column_.pack_start(stepsScroll_, true, true);
}

void ComputerUseHUDPanel::connectHandlers() {
  binding_.handle(refresh_.signal_clicked(), [this] { model_.refreshApps(); });
  binding_.handle(observe_.signal_clicked(), [this] { model_.observeSelected(); });
  binding_.handle(arm_.signal_clicked(), [this] { model_.armSelected(); });
  binding_.handle(stop_.signal_clicked(), [this] { model_.stop(); });
  binding_.handle(picker_.signal_changed(), [this] {
    const int row = picker_.get_active_row_number();
    // Row -1, as when no entry is active, is ignored, so it never clears the model's selection.
    if (row >= 0 && static_cast<std::size_t>(row) < pickerPids_.size()) model_.select(pickerPids_[row]);
  });
  // The final false connects this before the default handler, so a true from onKey stops the event
  // there.
  signal_key_press_event().connect(sigc::mem_fun(*this, &ComputerUseHUDPanel::onKey), false);
  // The list is fetched anew each time the panel appears.
  signal_map().connect([this] { model_.refreshApps(); });
  // Closing only hides the panel.
  signal_delete_event().connect([this](GdkEventAny*) {
    // Returning true keeps the window alive, so the controller can show the same panel again.
    hide();
    return true;
  });
}

bool ComputerUseHUDPanel::onKey(GdkEventKey* event) {
  // The key's symbol with no modifier applied, as the kill switch reads it.
  guint keyval = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  // Translating with a modifier mask of zero ignores Shift and Lock, so the symbol compared is the
  // key's base one. If translation fails, the event's own keyval is used.
  if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0),
                                           event->group, &keyval, nullptr, nullptr, nullptr)) {
    keyval = event->keyval;
  }
  return model_.handleLocalKey({keyval, (event->state & GDK_CONTROL_MASK) != 0});
}

void ComputerUseHUDPanel::drawPicker(const HUDContent& content) {
  std::vector<std::int32_t> pids;
  for (const auto& app : content.apps) pids.push_back(app.pid);
  // Rebuilt on the first draw or when pids or names changed; a mere selection change keeps the
  // existing entries.
  if (!drawn_ || pids != pickerPids_ || content.apps != shown_.apps) {
    picker_.remove_all();
    for (const auto& app : content.apps) picker_.append(app.name);
    pickerPids_ = pids;
  }
  const auto at = content.selectedPid ? std::find(pids.begin(), pids.end(), *content.selectedPid) : pids.end();
  // -1 leaves no entry active when nothing is selected or the pid is not listed.
  picker_.set_active(at == pids.end() ? -1 : static_cast<int>(at - pids.begin()));
}

void ComputerUseHUDPanel::drawSteps(const HUDContent& content) {
  // The rows are managed: taken out, they go.
  for (Gtk::Widget* child : steps_.get_children()) steps_.remove(*child);
  for (const auto& step : content.steps) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto* index = makeLabel(step.index, {"bv-caption2", "bv-secondary"}, {.fit = LabelFit::cut});
    index->set_valign(Gtk::ALIGN_START);
    auto* summary = makeLabel(step.summary, {"bv-caption"}, {.fit = LabelFit::cut});
    summary->set_single_line_mode(false);
    // A summary takes up to two wrapped lines, and anything longer is cut.
    summary->set_lines(2);
    summary->set_line_wrap(true);
    row->pack_start(*index, false, false);
    row->pack_start(*summary, true, true);
    steps_.pack_start(*row, false, false);
  }
  steps_.show_all();
  // An empty log shows the kNoSteps label in place of the list.
  showIf(noSteps_, content.steps.empty());
  showIf(stepsScroll_, !content.steps.empty());
}

void ComputerUseHUDPanel::draw(const HUDContent& content) {
  binding_.render([&] {
    drawPicker(content);
    observe_.set_sensitive(content.observeEnabled);
    arm_.set_sensitive(content.armEnabled);
    showIf(arm_, !content.showsStop);
    showIf(stop_, content.showsStop);

    status_.set_text(content.status);
    setTone(status_, content.tone);
    statusDetail_.set_text(content.statusDetail.value_or(""));
    showIf(statusDetail_, content.statusDetail.has_value());

    observed_.set_text(content.observed.value_or(""));
    nodes_.set_text(content.nodes.value_or(""));
    showIf(summary_, content.observed.has_value());
    error_.setNotice(content.errorText);
    notice_.set_text(content.killSwitchNotice.value_or(""));
    showIf(notice_, content.killSwitchNotice.has_value());
    // The rows are rebuilt only when the steps differ, since each rebuild destroys and recreates
    // every row widget.
    if (!drawn_ || content.steps != shown_.steps) drawSteps(content);
  });
  // shown_ is updated after rendering so the next draw compares against what is on screen; drawn_
  // forces the first draw to build both lists.
  shown_ = content;
  drawn_ = true;
}

}  // namespace bv
