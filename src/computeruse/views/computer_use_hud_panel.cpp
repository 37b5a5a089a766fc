#include "computeruse/views/computer_use_hud_panel.h"

#include <algorithm>

namespace bv {

namespace {

constexpr const char* kCSS =
    ".bv-hud .bv-caption { font-size: smaller; }\n"
    ".bv-hud .bv-caption2 { font-size: x-small; }\n"
    ".bv-hud .bv-secondary { opacity: 0.6; }\n"
    ".bv-hud .bv-semibold { font-weight: 600; }\n"
    ".bv-hud .bv-medium { font-weight: 500; }\n"
    ".bv-hud .bv-armed { color: #34c759; }\n"
    ".bv-hud .bv-stopped, .bv-hud .bv-error { color: @error_color; }\n"
    ".bv-hud .bv-warning { color: #ff9500; }\n"
    ".bv-hud .bv-summary { padding: 6px; border-radius: 6px;"
    " background-color: alpha(@theme_fg_color, 0.08); }\n"
    ".bv-hud button { font-size: smaller; padding: 3px 8px; min-height: 0; }\n"
    ".bv-hud combobox button { padding: 2px 6px; }\n"
    ".bv-hud button.bv-stop { background-image: none; background-color: #ff3b30; color: white; }\n";

void style(Gtk::Widget& widget, std::initializer_list<const char*> classes) {
  for (const char* name : classes) widget.get_style_context()->add_class(name);
}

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
  for (const char* name : {"bv-armed", "bv-stopped", "bv-secondary", "bv-warning", "bv-semibold"}) {
    context->remove_class(name);
  }
  switch (tone) {
    case HUDContent::Tone::armed:
      context->add_class("bv-armed");
      context->add_class("bv-semibold");
      break;
    case HUDContent::Tone::stopped: context->add_class("bv-stopped"); break;
    case HUDContent::Tone::idle: context->add_class("bv-secondary"); break;
    case HUDContent::Tone::warning: context->add_class("bv-warning"); break;
  }
}

}  // namespace

ComputerUseHUDPanel::ComputerUseHUDPanel(ComputerUseHUDModel& model) : model_(model) {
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
  stick();
  style(*this, {"bv-hud"});
  css_ = Gtk::CssProvider::create();
  css_->load_from_data(kCSS);
  get_style_context()->add_provider_for_screen(get_screen(), css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  column_.set_border_width(12);
  picker_.set_hexpand(true);
  picker_.set_tooltip_text("Target App");
  picker_.get_accessible()->set_name("Target App");
  refresh_.set_label(kRefreshButton);
  pickerRow_.pack_start(picker_, true, true);
  pickerRow_.pack_start(refresh_, false, false);

  observe_.set_label(kObserveButton);
  arm_.set_label(kArmButton);
  stop_.set_label(kStopButton);
  style(stop_, {"bv-stop"});
  buttonRow_.pack_start(observe_, false, false);
  buttonRow_.pack_start(arm_, false, false);
  buttonRow_.pack_start(stop_, false, false);

  oneLine(status_, {"bv-caption"});
  oneLine(statusDetail_, {"bv-caption2", "bv-secondary"});
  statusBox_.pack_start(status_, false, false);
  statusBox_.pack_start(statusDetail_, false, false);

  oneLine(observed_, {"bv-caption", "bv-medium"});
  oneLine(nodes_, {"bv-caption2", "bv-secondary"});
  summary_.pack_start(observed_, false, false);
  summary_.pack_start(nodes_, false, false);
  style(summary_, {"bv-summary"});

  oneLine(error_, {"bv-caption", "bv-error"});
  error_.set_single_line_mode(false);
  error_.set_line_wrap(true);
  oneLine(notice_, {"bv-caption2", "bv-secondary"});
  notice_.set_single_line_mode(false);
  notice_.set_line_wrap(true);
  notice_.set_ellipsize(Pango::ELLIPSIZE_NONE);

  oneLine(stepsTitle_, {"bv-caption", "bv-secondary"});
  stepsTitle_.set_text(kRecentSteps);
  oneLine(noSteps_, {"bv-caption2", "bv-secondary"});
  noSteps_.set_text(kNoSteps);
  stepsScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  stepsScroll_.set_vexpand(true);
  stepsScroll_.add(steps_);

  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{
           &pickerRow_, &buttonRow_, &statusBox_, &summary_, &error_, &notice_, &divider_, &stepsTitle_, &noSteps_}) {
    column_.pack_start(*widget, false, false);
  }
  column_.pack_start(stepsScroll_, true, true);
  add(column_);
  column_.show_all();

  refresh_.signal_clicked().connect([this] { model_.refreshApps(); });
  observe_.signal_clicked().connect([this] { model_.observeSelected(); });
  arm_.signal_clicked().connect([this] { model_.armSelected(); });
  stop_.signal_clicked().connect([this] { model_.stop(); });
  picker_.signal_changed().connect([this] {
    if (filling_) return;
    const int row = picker_.get_active_row_number();
    if (row >= 0 && static_cast<std::size_t>(row) < pickerPids_.size()) model_.select(pickerPids_[row]);
  });
  signal_key_press_event().connect(sigc::mem_fun(*this, &ComputerUseHUDPanel::onKey), false);
  // The list is fetched anew each time the panel appears.
  signal_map().connect([this] { model_.refreshApps(); });
  // Closing only hides the panel.
  signal_delete_event().connect([this](GdkEventAny*) {
    hide();
    return true;
  });

  subscriptions_ = model_.observe([this] { draw(model_.content()); });
  draw(model_.content());
}

ComputerUseHUDPanel::~ComputerUseHUDPanel() { subscriptions_.clear(); }

bool ComputerUseHUDPanel::onKey(GdkEventKey* event) {
  // The key's symbol with no modifier applied, as the kill switch reads it.
  guint keyval = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0),
                                           event->group, &keyval, nullptr, nullptr, nullptr)) {
    keyval = event->keyval;
  }
  return model_.handleLocalKey({keyval, (event->state & GDK_CONTROL_MASK) != 0});
}

void ComputerUseHUDPanel::drawPicker(const HUDContent& content) {
  filling_ = true;
  std::vector<std::int32_t> pids;
  for (const auto& app : content.apps) pids.push_back(app.pid);
  if (!drawn_ || pids != pickerPids_ || content.apps != shown_.apps) {
    picker_.remove_all();
    for (const auto& app : content.apps) picker_.append(app.name);
    pickerPids_ = pids;
  }
  const auto at = content.selectedPid ? std::find(pids.begin(), pids.end(), *content.selectedPid) : pids.end();
  picker_.set_active(at == pids.end() ? -1 : static_cast<int>(at - pids.begin()));
  filling_ = false;
}

void ComputerUseHUDPanel::drawSteps(const HUDContent& content) {
  // The rows are managed: taken out, they go.
  for (Gtk::Widget* child : steps_.get_children()) steps_.remove(*child);
  for (const auto& step : content.steps) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto* index = Gtk::make_managed<Gtk::Label>(step.index);
    oneLine(*index, {"bv-caption2", "bv-secondary"});
    index->set_valign(Gtk::ALIGN_START);
    auto* summary = Gtk::make_managed<Gtk::Label>(step.summary);
    oneLine(*summary, {"bv-caption"});
    summary->set_single_line_mode(false);
    summary->set_lines(2);
    summary->set_line_wrap(true);
    row->pack_start(*index, false, false);
    row->pack_start(*summary, true, true);
    steps_.pack_start(*row, false, false);
  }
  steps_.show_all();
  showIf(noSteps_, content.steps.empty());
  showIf(stepsScroll_, !content.steps.empty());
}

void ComputerUseHUDPanel::draw(const HUDContent& content) {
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
  error_.set_text(content.errorText.value_or(""));
  showIf(error_, content.errorText.has_value());
  notice_.set_text(content.killSwitchNotice.value_or(""));
  showIf(notice_, content.killSwitchNotice.has_value());
  if (!drawn_ || content.steps != shown_.steps) drawSteps(content);
  shown_ = content;
  drawn_ = true;
}

}  // namespace bv
