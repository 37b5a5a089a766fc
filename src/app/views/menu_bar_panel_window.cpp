/*
 * The tray's popup panel: a borderless window kept above others, showing the panel model's content
 * as a column of sections with a footer. Content changes and, while the panel is open, a
 * one-second ticker both go through refresh, which rebuilds the whole column only when the content
 * differs from what is shown. presentNearPointer refreshes, places the window beside the pointer
 * inside the monitor's work area, shows it and asks for the focus, then starts the ticker; hiding
 * by any path stops the ticker. The user's tint lives in one screen-wide style provider that is
 * reloaded only when the tint changes and is removed with the window.
 */
#include "app/views/menu_bar_panel_window.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/model/panel/panel_texts.h"
#include "app/model/panel/symbol_icons.h"
#include "core/concurrency/main_thread.h"
#include "core/log/log.h"
#include "ui/app_style.h"
#include "ui/busy_spinner.h"
#include "ui/label.h"
#include "ui/notice_label.h"

namespace bv {

namespace t = panel_text;

namespace {

// Pixels between the pointer and the panel's near edge, whether the panel opens below or above it.
constexpr int kPointerGap = 8;

// The rules that depend on the user's tint; the rest are in the app's sheet.
std::string tintCSS(const std::optional<std::string>& tintHex) {
  // With no tint, the theme's selected background colour stands in; a given value is pasted into
  // the CSS text as it is, so a bad one surfaces as a load error in applyTint.
  const std::string tint = tintHex.value_or("@theme_selected_bg_color");
  // The disabled look is here too: of two sheets of one priority the later
  // one wins whatever the rules' weight, so the component sheet's would be
  // covered by the tint.
  return ".bv-tray-badge { background-color: alpha(" + tint +
         ", 0.15); }\n"
         ".bv-tray-panel button label, .bv-tray-panel button image { color: " +
         tint +
         "; }\n"
         ".bv-tray-panel button:disabled label, .bv-tray-panel button:disabled image { color: alpha(" +
         tint + ", 0.45); }\n";
}

// The panel is narrow: every line is one, cut when it is too long.
constexpr LabelLayout kOneLine{.fit = LabelFit::cut};

// Created managed, so the box it is packed into owns it; the panel role lets accessibility clients
// read each section as one group.
Gtk::Box* makeSection(int spacing = 6) {
  auto* section = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, spacing);
  section->set_halign(Gtk::ALIGN_FILL);
  section->get_accessible()->set_role(Atk::ROLE_PANEL);
  return section;
}

// The heading role lets screen readers move from section to section.
Gtk::Label* sectionLabel(std::string_view title) {
  auto* label = makeLabel(t::sectionLabel(title), {"bv-tray-section-label"}, kOneLine);
  label->get_accessible()->set_role(Atk::ROLE_HEADING);
  return label;
}

Gtk::Separator* divider() {
  auto* separator = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  separator->set_margin_top(8);
  separator->set_margin_bottom(8);
  return separator;
}

// Takes the row's slack, so widgets packed after it sit at the row's end; `minimum` keeps at least
// that gap when the row is full, and with 0 the header's badge may touch its title.
Gtk::Box* spacer(Gtk::Box& row, int minimum = 4) {
  auto* space = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  space->set_size_request(minimum, -1);
  space->set_hexpand(true);
  row.pack_start(*space, true, true);
  return space;
}

}  // namespace

MenuBarPanelWindow::MenuBarPanelWindow(MenuBarPanelModel& model, std::function<guint32(GdkWindow*)> focusTime)
    : model_(model), focusTime_(std::move(focusTime)) {
  assertOnMainThread();
  set_title("Brivanta");
  set_decorated(false);
  set_resizable(false);
  set_skip_taskbar_hint(true);
  set_skip_pager_hint(true);
  set_keep_above(true);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_UTILITY);
  set_size_request(kWidth, -1);
  get_style_context()->add_class("bv-tray-panel");

  frame_.set_margin_top(kPadding);
  frame_.set_margin_bottom(kPadding);
  frame_.set_margin_start(kPadding);
  frame_.set_margin_end(kPadding);
  // The frame's width is the panel's width less the padding on both sides, so the content lays out
  // to what is left inside the margins.
  frame_.set_size_request(kWidth - 2 * kPadding, -1);
  add(frame_);

  installAppStyle();
  css_ = Gtk::CssProvider::create();
  // Added once at application priority for the whole screen; applyTint fills it and the destructor
  // takes it off.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // Closes when the focus has gone elsewhere, looked at once the events
  // already in are handled: taking the focus from the pointer's window can
  // report a loss just before the gain.
  signal_focus_out_event().connect([this](GdkEventFocus*) {
    // A newer focus loss replaces a pending check, so at most one idle check is waiting.
    focusCheck_.disconnect();
    focusCheck_ = Glib::signal_idle().connect([this] {
      // A gain that arrived just after the loss keeps the panel open; returning false runs the
      // check only once.
      if (!is_active()) hide();
      return false;
    });
    return false;
  });
  // Before the focused control sees the key.
  signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        // Other keys go on to the focused control; returning true keeps Escape from reaching it.
        if (event->keyval != GDK_KEY_Escape) return false;
        hide();
        return true;
      },
      false);
  // Whatever hid the panel, the per-second refresh stops with it.
  signal_hide().connect([this] { ticker_.disconnect(); });

  binding_.follow(model_.contentChanges(), [this](const auto&) { refresh(); });
}

MenuBarPanelWindow::~MenuBarPanelWindow() {
  // The tint's rules are the panel's own and go with it.
  if (auto screen = Gdk::Screen::get_default()) Gtk::StyleContext::remove_provider_for_screen(screen, css_);
  // Both the ticker and a pending focus check call into this window, so neither may run after it
  // is gone.
  ticker_.disconnect();
  focusCheck_.disconnect();
}

void MenuBarPanelWindow::refresh() {
  auto content = model_.content();
  // `built_` makes the first call build even when the content equals the initial `shown_`; after
  // that, identical content costs only the comparison.
  if (built_ && content == shown_) return;
  binding_.render([&] { rebuild(content); });
}

void MenuBarPanelWindow::applyTint(const std::optional<std::string>& tintHex) {
  // `cssLoaded_` makes the first call load even when the tint is empty and matches the initial
  // `cssTint_`.
  if (cssLoaded_ && cssTint_ == tintHex) return;
  try {
    css_->load_from_data(tintCSS(tintHex));
  } catch (const Glib::Error& error) {
    // A colour the theme cannot read: the accent colour instead.
    log::warning(log::domain::app, "the panel's tint " + tintHex.value_or("") + " cannot be styled (" +
                                       error.what().raw() + "); the accent colour is used");
    css_->load_from_data(tintCSS(std::nullopt));
  }
  // The requested tint is recorded even after the fallback, so the same unreadable tint is not
  // loaded and logged again on every rebuild.
  cssTint_ = tintHex;
  cssLoaded_ = true;
}

// An optional icon, then the title, in one row; the accessible name comes from
// `accessibilityLabel`, which may differ from the visible title. When `closesPanel` is set, the
// panel hides before the action runs.
Gtk::Button* MenuBarPanelWindow::makeButton(const PanelButton& button, std::function<void()> action, bool closesPanel,
                                            const char* iconName) {
  auto* widget = Gtk::make_managed<Gtk::Button>();
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  if (iconName) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(iconName, Gtk::ICON_SIZE_MENU);
    inner->pack_start(*image, false, false);
  }
  inner->pack_start(*makeLabel(button.title), false, false);
  widget->add(*inner);
  widget->get_style_context()->add_class("bv-tray-button");
  widget->set_sensitive(button.enabled);
  widget->get_accessible()->set_name(button.accessibilityLabel);
  widget->signal_clicked().connect([this, action = std::move(action), closesPanel] {
    if (closesPanel) hide();
    action();
  });
  return widget;
}

void MenuBarPanelWindow::rebuild(const PanelContent& content) {
  applyTint(content.tintHex);
  // The old column was made managed, so removing it from the frame also destroys it and every
  // widget made in the previous rebuild.
  if (content_) frame_.remove(*content_);
  content_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  auto& column = *content_;
  std::vector<Gtk::Widget*> sections;
  // The active-work section appears only while there is active work; each section, the last
  // included, is followed by a divider, and the footer comes after it.
  if (content.activeWork) sections.push_back(activeWorkSection(*content.activeWork));
  sections.push_back(needsYouSection(content));
  sections.push_back(quickActionsSection(content));
  sections.push_back(thisMacSection(content));
  for (Gtk::Widget* section : sections) {
    column.pack_start(*section, false, false);
    column.pack_start(*divider(), false, false);
  }
  column.pack_start(*footerSection(content), false, false);

  frame_.pack_start(column, false, false);
  column.show_all();
  // Recorded so the next refresh can skip identical content.
  shown_ = content;
  built_ = true;
  // A shorter panel than before must not keep the old height.
  resize(kWidth, 1);
}

Gtk::Widget* MenuBarPanelWindow::activeWorkSection(const PanelActiveWork& work) {
  auto* section = makeSection();
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  header->pack_start(*sectionLabel(t::kActiveOnThisMac), false, false);
  spacer(*header, 0);
  auto* badge = makeLabel(std::string(t::kMacBadge), {"bv-tray-badge"}, kOneLine);
  badge->set_valign(Gtk::ALIGN_CENTER);
  header->pack_start(*badge, false, false);
  section->pack_start(*header, false, false);

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // Spins for as long as this rebuild's column exists; the next rebuild replaces it.
  auto* spinner = Gtk::make_managed<BusySpinner>();
  spinner->start();
  row->pack_start(*spinner, false, false);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 1);
  texts->pack_start(*makeLabel(work.statusLabel, {}, kOneLine), false, false);
  texts->pack_start(*makeLabel(work.startedText, {"bv-caption2", "bv-secondary"}, kOneLine), false, false);
  row->pack_start(*texts, true, true);
  spacer(*row);
  // Open closes the panel; Stop leaves it open.
  row->pack_start(*makeButton(
                      work.open, [this] { model_.openActiveRun(); }, true),
                  false, false);
  row->pack_start(*makeButton(
                      work.stop, [this] { model_.stopActiveWork(); }, false),
                  false, false);
  section->pack_start(*row, false, false);
  return section;
}

Gtk::Widget* MenuBarPanelWindow::needsYouSection(const PanelContent& content) {
  auto* section = makeSection();
  section->pack_start(*sectionLabel(t::kNeedsYou), false, false);
  if (content.nothingNeedsYou) {
    section->pack_start(*makeLabel(std::string(t::kNothingNeedsYou), {"bv-secondary"}, kOneLine), false, false);
  }
  for (const auto& entry : content.needsYou) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    row->get_accessible()->set_role(Atk::ROLE_PANEL);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 1);
    texts->pack_start(*makeLabel(entry.title, {}, kOneLine), false, false);
    texts->pack_start(*makeLabel(entry.detail, {"bv-caption", "bv-secondary"}, kOneLine), false, false);
    row->pack_start(*texts, true, true);
    spacer(*row);
    std::function<void()> action;
    // A capture entry reviews the capture by its target; every other kind opens the run with that
    // same target.
    if (entry.kind == PanelRow::Kind::capture) {
      action = [this, id = entry.target] { model_.reviewCapture(id); };
    } else {
      action = [this, runId = entry.target] { model_.openRun(runId); };
    }
    auto* button = makeButton(entry.button, std::move(action), true);
    // Keeps the button at the top of the row when the texts beside it take two lines.
    button->set_valign(Gtk::ALIGN_START);
    row->pack_start(*button, false, false);
    section->pack_start(*row, false, false);
  }
  // Each line is about files and captures the review window lists: a click
  // brings it forward, as the tray is the way back to a window left behind.
  for (const auto& line : content.intakeStatusLines) {
    // A flat button with the line's own text as its accessible name; every such line opens the
    // same review window.
    auto* link = Gtk::make_managed<Gtk::Button>();
    link->set_relief(Gtk::RELIEF_NONE);
    link->add(*makeLabel(line, {"bv-caption", "bv-secondary"}, kOneLine));
    link->set_tooltip_text("Open the review window");
    link->get_accessible()->set_name(line);
    link->signal_clicked().connect([this] {
      hide();
      model_.openEvidenceReview();
    });
    section->pack_start(*link, false, false);
  }
  return section;
}

Gtk::Widget* MenuBarPanelWindow::quickActionsSection(const PanelContent& content) {
  auto* section = makeSection();
  section->pack_start(*sectionLabel(t::kQuickActions), false, false);
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_column_spacing(6);
  grid->set_row_spacing(6);
  grid->set_column_homogeneous(true);
  int index = 0;
  for (const auto& quick : content.quickActions) {
    // Kept in a local because makeButton reads its `c_str` during the call.
    const std::string icon = iconNameForSymbol(quick.symbol);
    // The title serves as both the visible text and the accessible name.
    auto* button = makeButton(
        {quick.title, quick.title, quick.enabled}, [this, kind = quick.kind] { model_.perform(kind); }, true,
        icon.c_str());
    button->set_hexpand(true);
    if (!quick.unavailableReason.empty()) button->set_tooltip_text(quick.unavailableReason);
    if (quick.armed) button->get_style_context()->add_class("bv-tray-armed");
    // Two columns filled row by row: index 0 goes to (0,0), 1 to (1,0), 2 to (0,1), 3 to (1,1).
    grid->attach(*button, index % 2, index / 2);
    ++index;
  }
  section->pack_start(*grid, false, false);
  return section;
}

Gtk::Widget* MenuBarPanelWindow::thisMacSection(const PanelContent& content) {
  auto* section = makeSection();
  section->pack_start(*sectionLabel(t::kThisMac), false, false);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->pack_start(*makeLabel(content.statusText, {}, kOneLine), false, false);
  if (content.pairedWorkspaceSlug) {
    row->pack_start(*makeLabel(*content.pairedWorkspaceSlug, {"bv-caption", "bv-secondary"}, kOneLine), false, false);
  }
  section->pack_start(*row, false, false);
  // The pair button appears only when pairing is visible; the retry button only when it has a
  // title; the failure notice is neutral for the user's own cancel and an error otherwise.
  if (content.pairing.visible) {
    const PanelButton pairButton{content.pairing.title, content.pairing.label, content.pairing.enabled};
    auto* pair = makeButton(
        pairButton, [this] { model_.pairThisMac(); }, true);
    pair->set_halign(Gtk::ALIGN_START);
    section->pack_start(*pair, false, false);
    if (!content.pairing.retryTitle.empty()) {
      auto* retry = makeButton(
          PanelButton{content.pairing.retryTitle, content.pairing.retryTitle, true},
          [this, second = content.pairing.second] { model_.performSecond(second); }, false);
      retry->set_halign(Gtk::ALIGN_START);
      section->pack_start(*retry, false, false);
    }
    if (content.pairing.failure) {
      // The whole sentence: it says what to do next.
      auto* failure = Gtk::make_managed<NoticeLabel>();
      failure->set_max_width_chars(40);
      failure->setNotice(content.pairing.failure,
                         content.pairing.failureIsOwnCancel ? NoticeKind::neutral : NoticeKind::error);
      section->pack_start(*failure, false, false);
    }
  }
  // The warning comes with two buttons, open and dismiss; neither closes the panel.
  if (content.stillListed) {
    auto* line = Gtk::make_managed<NoticeLabel>();
    line->set_max_width_chars(40);
    line->setNotice(content.stillListed->line, NoticeKind::warning);
    section->pack_start(*line, false, false);
    auto* open = makeButton(
        PanelButton{content.stillListed->buttonTitle, content.stillListed->buttonTitle, true},
        [this] { model_.openDevicesPage(); }, false);
    open->set_halign(Gtk::ALIGN_START);
    section->pack_start(*open, false, false);
    auto* dismiss = makeButton(
        PanelButton{content.stillListed->dismissTitle, content.stillListed->dismissTitle, true},
        [this] { model_.dismissStillListed(); }, false);
    dismiss->set_halign(Gtk::ALIGN_START);
    section->pack_start(*dismiss, false, false);
  }
  auto* pause = makeButton(
      content.pauseButton, [this] { model_.togglePause(); }, false);
  pause->set_halign(Gtk::ALIGN_START);
  section->pack_start(*pause, false, false);
  if (!content.pauseUnavailableReason.empty()) {
    // Said under the button, not only to the pointer.
    section->pack_start(*makeLabel(content.pauseUnavailableReason, {"bv-caption", "bv-secondary"},
                                   {.fit = LabelFit::wrap, .maxWidthChars = 40}),
                        false, false);
    // Accessibility clients get the reason as the button's description, not only as the line
    // beneath it.
    pause->get_accessible()->set_description(content.pauseUnavailableReason);
  }
  return section;
}

Gtk::Widget* MenuBarPanelWindow::footerSection(const PanelContent& content) {
  auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  for (const auto& entry : content.footer) {
    auto* button = makeButton(
        entry.button, [this, kind = entry.kind] { model_.perform(kind); }, true);
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_halign(Gtk::ALIGN_FILL);
    footer->pack_start(*button, false, false);
  }
  return footer;
}

void MenuBarPanelWindow::presentNearPointer() {
  assertOnMainThread();
  refresh();
  // The content is refreshed and shown before measuring, so the preferred height is that of what
  // will appear.
  frame_.show_all();
  int minimumHeight = 0;
  int height = 0;
  get_preferred_height(minimumHeight, height);
  const int width = kWidth;

  auto display = get_display();
  int x = 0;
  int y = 0;
  // With no seat or pointer the position stays (0,0).
  if (auto seat = display->get_default_seat()) {
    if (auto pointer = seat->get_pointer()) pointer->get_position(x, y);
  }
  Gdk::Rectangle area;
  // With no monitor the area keeps zero width, and the placement below uses the pointer alone.
  if (auto monitor = display->get_monitor_at_point(x, y)) monitor->get_workarea(area);
  // With a 360-pixel-wide, 400-pixel-tall panel, the pointer at (1900,1060) and a 1920×1080 work
  // area at the origin: left = 1720 is clamped to 1560, and top = 1068 would overflow, so it
  // becomes 1060 − 8 − 400 = 652.
  int left = x - width / 2;
  int top = y + kPointerGap;
  if (area.get_width() > 0) {
    // std::max keeps the upper bound from falling below the lower one, which std::clamp needs,
    // when the area is narrower than the panel; the panel then sits at the area's left edge.
    left = std::clamp(left, area.get_x(), std::max(area.get_x(), area.get_x() + area.get_width() - width));
    // Above the pointer when the panel does not fit below (a tray at the bottom).
    if (top + height > area.get_y() + area.get_height()) top = y - kPointerGap - height;
    top = std::clamp(top, area.get_y(), std::max(area.get_y(), area.get_y() + area.get_height() - height));
  }
  move(left, top);
  // The tray's click reaches the app over D-Bus, without an event of its
  // own, and a window that is only mapped gets the keyboard from nobody (no
  // window manager) or not at all (one that prevents focus stealing, judging
  // by the last time this app saw): Escape then goes to another window. So
  // the panel, once shown, asks for the focus with the server's time now,
  // which is the click's.
  show();
  auto window = get_window();
  present(focusTime_ && window ? focusTime_(window->gobj()) : GDK_CURRENT_TIME);

  // A second present while already open replaces the ticker instead of adding one.
  ticker_.disconnect();
  // The age of the active work counts on while the panel is open.
  ticker_ = Glib::signal_timeout().connect_seconds(
      [this] {
        refresh();
        return true;
      },
      1);
  // The model hears of the showing only once the panel is placed, presented and ticking.
  model_.panelShown();
}

void MenuBarPanelWindow::toggleNearPointer() {
  assertOnMainThread();
  // A visible panel hides; otherwise it is presented afresh with current content.
  if (get_visible()) {
    hide();
  } else {
    presentNearPointer();
  }
}

}  // namespace bv
