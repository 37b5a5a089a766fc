/*
 * Builds the settings window as one scrolling column of sections and keeps it in step with a
 * ThisMacSettingsModel. The constructor fixes the order of sections, then wires each control to a
 * model action through binding_ and re-renders on every content change. render takes one content
 * snapshot, applies it to every control inside binding_.render, so those settings are not handed
 * back to the model, then shows or closes a confirmation dialog. Several messages sit in rooms
 * that keep their height while empty, so the rows below do not jump. Closing only hides the
 * window; hiding resets the kept pairing room and renders again.
 */
#include "app/settings/views/this_mac_settings_view.h"

#include <cairomm/cairomm.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "app/settings/this_mac/this_mac_settings_texts.h"
#include "app/settings/views/section_parts.h"
#include "core/concurrency/main_thread.h"
#include "theme/theme_hex_color.h"
#include "ui/app_style.h"
#include "ui/label.h"

namespace bv {

namespace t = settings_text;

namespace {

// The combo's rows are appended in this order, and both the change handler and renderForm map a
// row number through this array, so the order here is the order on screen.
constexpr std::array<std::pair<KeepAwakeMode, const char*>, 3> kKeepAwakeOptions = {{
    {KeepAwakeMode::off, "Off"},
    {KeepAwakeMode::whileCharging, "While charging"},
    {KeepAwakeMode::always, "Always"},
}};
// The same row-number mapping as kKeepAwakeOptions, for the mode combo.
constexpr std::array<std::pair<ThemeModePreference, const char*>, 3> kModeOptions = {{
    {ThemeModePreference::light, "Light"},
    {ThemeModePreference::dark, "Dark"},
    {ThemeModePreference::system, "System"},
}};

void style(Gtk::Widget& widget, std::initializer_list<const char*> classes) {
  for (const char* name : classes) addStyle(widget, name);
}

void setAccessibleName(Gtk::Widget& widget, std::string_view name) {
  widget.get_accessible()->set_name(std::string(name));
}

// A line of text that wraps within the form.
void prepareText(Gtk::Label& label, std::initializer_list<const char*> classes) {
  label.set_line_wrap(true);
  label.set_xalign(0);
  label.set_max_width_chars(50);
  // show_all from the constructor leaves such a label alone; showText decides whether it appears.
  label.set_no_show_all(true);
  style(label, classes);
}

void showText(Gtk::Label& label, const std::optional<std::string>& text) {
  label.set_text(text.value_or(""));
  // nullopt hides the line; a present empty string shows an empty line.
  label.set_visible(text.has_value());
}

// Pango marks a break inside a word with a hyphen of its own: none in text
// that is copied as it stands.
void noHyphens(Gtk::Label& label) {
  // The list replaces any attributes the label had; the label holds its own reference, so this one
  // is released right after.
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
  gtk_label_set_attributes(label.gobj(), attributes);
  pango_attr_list_unref(attributes);
}

// A failure line within the form.
void prepareNotice(NoticeLabel& notice) { notice.set_max_width_chars(50); }

// Between the rows of a section.
constexpr int kRowSpacing = 8;

// The room each message keeps, in lines: what its longest sentence takes.
// Why a sign-out waits, beside "Unlock…" and "Sign out".
constexpr int kBlockedLines = 4;
// What the browser step waits for, or why the device is still listed. The
// pairing rows stand where the paired ones stood, in as much room, so the
// rows under them stay when this computer becomes unpaired.
constexpr int kPairingLines = kBlockedLines;
// The pairing rooms keep a row of buttons more than their sentences: the
// pairing's own above its line, and the Devices page's under a device
// still listed. The paired rows keep one too, under why a sign-out waits.
constexpr int kPairingButtonRows = 2;
constexpr int kBlockedButtonRows = 1;
constexpr int kKeepAwakeLines = 1;
// A file error naming the autostart entry's path.
constexpr int kStartAtLoginErrorLines = 2;
constexpr int kHotKeyProblemLines = 2;
constexpr int kDeviceAuthReasonLines = 2;
// Why the switch can't pause this computer while it signs out.
constexpr int kPauseReasonLines = 2;

// A row of a title and its control at the end.
Gtk::Box& labelledRow(std::string_view title, Gtk::Widget& value) {
  // The title takes the spare width, so the control stays at the row's end.
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->pack_start(*makeLabel(title), Gtk::PACK_EXPAND_WIDGET);
  row->pack_end(value, Gtk::PACK_SHRINK);
  return *row;
}

// A 10-pixel dot of the colour; none: the accent colour the window draws with.
Glib::RefPtr<Gdk::Pixbuf> dot(const std::optional<std::string>& hex, Gtk::Widget& widget) {
  // A 10 by 10 surface filled by a circle of radius 5 centred at (5, 5).
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 10, 10);
  auto cr = Cairo::Context::create(surface);
  cr->arc(5, 5, 5, 0, 2 * G_PI);
  // A hex that ThemeHexColor cannot read falls back to the accent as if none were given; {255,
  // 128, 0} becomes the source (1.0, 0.502, 0.0).
  if (const auto rgb = hex ? ThemeHexColor::rgb(*hex) : std::nullopt) {
    cr->set_source_rgb((*rgb)[0] / 255.0, (*rgb)[1] / 255.0, (*rgb)[2] / 255.0);
  } else {
    Gdk::RGBA accent;
    // A theme without this named colour gets a fixed blue.
    if (!widget.get_style_context()->lookup_color("theme_selected_bg_color", accent)) accent.set("#3584e4");
    Gdk::Cairo::set_source_rgba(cr, accent);
  }
  cr->fill();
  // The pixbuf is taken from the whole 10 by 10 surface.
  return Gdk::Pixbuf::create(surface, 0, 0, 10, 10);
}

}  // namespace

// Sections appear in the order built here; a factory that is empty or makes no widget adds no
// section at all.
ThisMacSettingsView::ThisMacSettingsView(std::shared_ptr<ThisMacSettingsModel> view, AppIconStore& icons,
                                         ThemeAppearanceStore& themeStore, const SettingsSectionFactories& sections)
    : view_(std::move(view)), icons_(icons, themeStore) {
  assertOnMainThread();
  installAppStyle();
  buildFrame();
  buildThisMac(addSection(std::string(t::kThisMac), std::string(t::kThisMacFooter)));
  buildQuickCapture(addSection(std::string(t::kQuickCapture), ""));
  addFactorySection(sections.folders);
  addFactorySection(sections.capabilities);
  addFactorySection(sections.chrome);
  buildPrivacy(addSection(std::string(t::kPrivacy), ""));
  buildCalendar(sections.calendar);
  buildAppearance(addSection(std::string(t::kAppearance), ""));
  addSection(std::string(t::kAppIcon), std::string(t::kAppIconFooter)).pack_start(icons_, Gtk::PACK_SHRINK);
  buildLast(addSection("", ""));
  // Controls are connected only after every section exists, and content changes are followed only
  // after that.
  connect();
  binding_.follow(view_->contentChanges(), [this](const auto&) { render(); });
  // Opened again, the form is as compact as its content.
  binding_.handle(signal_hide(), [this] {
    // Dropping the kept pairing room before the render lets an emptied pairing room collapse the
    // next time the window opens.
    keepsPairingRoom_ = false;
    const auto content = view_->content();
    binding_.render([&] { renderForm(content); });
  });
  // Parts marked no-show-all stay hidden here; the first render on show decides them.
  scroller_.show_all();
}

void ThisMacSettingsView::fitToScreen() {
  const auto display = get_screen()->get_display();
  Glib::RefPtr<Gdk::Monitor> monitor = display->get_primary_monitor();
  // Falls back to the first monitor; with no monitor at all the window takes kTallest.
  if (!monitor) monitor = display->get_monitor(0);
  int height = kTallest;
  if (monitor) {
    Gdk::Rectangle area;
    monitor->get_workarea(area);
    // The height is the work area less kScreenAllowance, held between a third of kTallest and
    // kTallest: if kTallest were 900 and the allowance 80, a 700-pixel work area gives 620 and a
    // 200-pixel one gives 300.
    height = std::clamp(area.get_height() - kScreenAllowance, kTallest / 3, kTallest);
  }
  // The 40 extra pixels are the form's 20-pixel start and end margins.
  set_default_size(kFormWidth + 40, height);
  // Before realization the default size is all that applies; afterwards the window must be resized
  // itself.
  if (!get_realized()) return;
  resize(kFormWidth + 40, height);
}

void ThisMacSettingsView::buildFrame() {
  set_title(std::string(t::kWindowTitle));
  set_position(Gtk::WIN_POS_CENTER);
  fitToScreen();
  // Another screen (a window moved there before it shows) has its own room.
  signal_screen_changed().connect([this](const Glib::RefPtr<Gdk::Screen>&) { fitToScreen(); });
  form_.set_size_request(kFormWidth, -1);
  form_.set_margin_start(20);
  form_.set_margin_end(20);
  form_.set_margin_top(16);
  form_.set_margin_bottom(16);
  // No horizontal scrolling: the form's width is fixed by its size request.
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.add(form_);
  add(scroller_);
  signal_delete_event().connect([this](GdkEventAny*) {
    // Returning true stops the default destroy, so closing hides the window and the same object
    // opens again later.
    hide();
    return true;
  });
  signal_show().connect([this] {
    render();
    // The window would otherwise give its first focus to the server row,
    // which selects the address.
    Glib::signal_idle().connect_once(sigc::track_obj(
        [this] {
          unset_focus();
          serverValue_.select_region(0, 0);
        },
        *this));
  });
}

void ThisMacSettingsView::buildQuickCapture(Gtk::Box& rows) {
  hotKeyTitle_.set_xalign(0);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->pack_start(hotKeyTitle_, Gtk::PACK_EXPAND_WIDGET);
  row->pack_end(hotKey, Gtk::PACK_SHRINK);
  rows.pack_start(*row, Gtk::PACK_SHRINK);
  prepareNotice(hotKeyProblem_);
  // The hot key message keeps the room of kHotKeyProblemLines lines, so its coming and going does
  // not move the rows under it.
  section::keepRoom(hotKeyRoom_, hotKeyProblem_, hotKeyProblem_, kHotKeyProblemLines);
  rows.pack_start(hotKeyRoom_, Gtk::PACK_SHRINK);
  buildDesktopShortcut(rows);
  openQuickCapture.set_label(std::string(t::kOpenQuickCaptureNow));
  openQuickCapture.set_halign(Gtk::ALIGN_START);
  rows.pack_start(openQuickCapture, Gtk::PACK_SHRINK);
}

void ThisMacSettingsView::buildDesktopShortcut(Gtk::Box& rows) {
  auto* intro = Gtk::make_managed<Gtk::Label>(std::string(t::kDesktopShortcutIntro));
  prepareText(*intro, {"bv-caption"});
  desktopShortcut_.pack_start(*intro, Gtk::PACK_SHRINK);
  auto* command = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  commandValue_.set_selectable(true);
  commandValue_.set_xalign(0);
  // A command is copied as it stands: broken at its spaces (a long path
  // inside a word only where it must), never with a hyphen added.
  commandValue_.set_line_wrap(true);
  commandValue_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  noHyphens(commandValue_);
  command->pack_start(commandValue_, Gtk::PACK_EXPAND_WIDGET);
  copyCommand.set_label(std::string(t::kCopyCommand));
  command->pack_end(copyCommand, Gtk::PACK_SHRINK);
  desktopShortcut_.pack_start(*command, Gtk::PACK_SHRINK);
  auto* places = Gtk::make_managed<Gtk::Label>(std::string(t::kCustomShortcutPlaces));
  prepareText(*places, {"bv-caption", "bv-secondary"});
  desktopShortcut_.pack_start(*places, Gtk::PACK_SHRINK);
  // These are shown by hand because their container is marked no-show-all below, so show_all from
  // the constructor never reaches them.
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{intro, &commandValue_, &copyCommand, command, places}) {
    part->show();
  }
  // Shown by the render alone.
  desktopShortcut_.set_no_show_all(true);
  rows.pack_start(desktopShortcut_, Gtk::PACK_SHRINK);
}

void ThisMacSettingsView::buildPrivacy(Gtk::Box& rows) {
  rows.pack_start(labelledRow(t::kRequirePassword, requireDeviceAuth), Gtk::PACK_SHRINK);
  setAccessibleName(requireDeviceAuth, t::kRequirePassword);
  prepareText(deviceAuthReason_, {"bv-caption", "bv-secondary"});
  section::keepRoom(deviceAuthRoom_, deviceAuthReason_, deviceAuthReason_, kDeviceAuthReasonLines);
  rows.pack_start(deviceAuthRoom_, Gtk::PACK_SHRINK);
}

void ThisMacSettingsView::buildCalendar(const SettingsSectionFactories::Factory& calendar) {
  // Without a factory, or when it makes no widget, the form has no calendar section.
  if (!calendar) return;
  auto content = calendar();
  if (!content) return;
  addSection(std::string(t::kCalendar), std::string(t::kCalendarFooter)).pack_start(*content, Gtk::PACK_SHRINK);
  // owned_ keeps the factory's widget alive as long as the view, since the box does not own it.
  owned_.push_back(std::move(content));
}

void ThisMacSettingsView::buildAppearance(Gtk::Box& rows) {
  // Each row holds a colour dot and a name; setThemeDots fills the rows and keeps themeOrder_ in
  // the same order.
  themes_ = Gtk::ListStore::create(themeColumns_);
  theme.set_model(themes_);
  auto* dotCell = Gtk::make_managed<Gtk::CellRendererPixbuf>();
  theme.pack_start(*dotCell, false);
  theme.add_attribute(*dotCell, "pixbuf", themeColumns_.dot);
  auto* nameCell = Gtk::make_managed<Gtk::CellRendererText>();
  theme.pack_start(*nameCell, true);
  theme.add_attribute(*nameCell, "text", themeColumns_.name);
  dotCell->set_padding(0, 0);
  nameCell->set_padding(8, 0);
  for (const auto& [choice, name] : kModeOptions) mode.append(name);
  for (Gtk::ComboBox* choice : {&theme, static_cast<Gtk::ComboBox*>(&mode)}) section::wheelScrollsForm(*choice);
  rows.pack_start(labelledRow(t::kTheme, theme), Gtk::PACK_SHRINK);
  setAccessibleName(theme, t::kTheme);
  prepareText(themeReason_, {"bv-caption", "bv-secondary"});
  // Unlike the other reasons, this one keeps no room: the rows under it move when it appears.
  rows.pack_start(themeReason_, Gtk::PACK_SHRINK);
  rows.pack_start(labelledRow(t::kMode, mode), Gtk::PACK_SHRINK);
  setAccessibleName(mode, t::kMode);
}

void ThisMacSettingsView::buildLast(Gtk::Box& rows) {
  // All three stay hidden until a render applies their visibility.
  for (auto* button : {&openMacSetupGuide, &openInBrowser, &signOut}) {
    button->set_halign(Gtk::ALIGN_START);
    button->set_no_show_all(true);
    rows.pack_start(*button, Gtk::PACK_SHRINK);
  }
  openMacSetupGuide.set_label(std::string(t::kOpenMacSetupGuide));
  openInBrowser.set_label(std::string(t::kOpenInBrowser));
  setAccessibleName(openInBrowser, t::kOpenInBrowser);
  signOut.set_label(std::string(t::kSignOut));
  setAccessibleName(signOut, t::kSignOut);
}

ThisMacSettingsView::~ThisMacSettingsView() = default;

Gtk::Box& ThisMacSettingsView::addSection(const std::string& header, const std::string& footer) {
  auto* section = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  section->set_margin_bottom(12);
  // An empty header adds no header label; buildLast passes empty texts for a section of bare
  // buttons.
  if (!header.empty()) {
    section->pack_start(*makeLabel(header, {"bv-settings-header"}), Gtk::PACK_SHRINK);
  }
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, kRowSpacing);
  style(*rows, {"bv-settings-group"});
  section->pack_start(*rows, Gtk::PACK_SHRINK);
  if (!footer.empty()) {
    section->pack_start(
        *makeLabel(footer, {"bv-caption", "bv-secondary"}, {.fit = LabelFit::wrap, .maxWidthChars = 50}),
        Gtk::PACK_SHRINK);
  }
  form_.pack_start(*section, Gtk::PACK_SHRINK);
  // Each section is recorded with its header and its outer box.
  sections_.emplace_back(header, section);
  return *rows;
}

void ThisMacSettingsView::addFactorySection(const SettingsSectionFactories::Factory& factory) {
  if (!factory) return;
  auto widget = factory();
  if (!widget) return;
  widget->set_margin_bottom(12);
  form_.pack_start(*widget, Gtk::PACK_SHRINK);
  // A factory section is recorded under its widget's name, not a header text.
  sections_.emplace_back(widget->get_name(), widget.get());
  owned_.push_back(std::move(widget));
}

void ThisMacSettingsView::buildThisMac(Gtk::Box& rows) {
  const auto labelled = [&](std::string_view title, Gtk::Widget& value) {
    rows.pack_start(labelledRow(title, value), Gtk::PACK_SHRINK);
  };
  style(statusValue_, {"bv-secondary"});
  labelled(t::kStatus, statusValue_);

  // The pairing room holds the pair and cancel row above the pairing line, which holds the error,
  // the still-listed notice and the Devices page's buttons.
  pairThisMac.set_no_show_all(true);
  setAccessibleName(pairThisMac, "Pair this computer");
  cancelPairing.set_no_show_all(true);
  setAccessibleName(cancelPairing, "Cancel browser approval");
  pairingRow_.pack_start(pairThisMac, Gtk::PACK_SHRINK);
  pairingRow_.pack_start(cancelPairing, Gtk::PACK_SHRINK);
  pairingRow_.set_no_show_all(true);
  pairingRoom_.set_spacing(kRowSpacing);
  pairingRoom_.pack_start(pairingRow_, Gtk::PACK_SHRINK);
  prepareNotice(pairingError_);
  pairingLine_.set_spacing(kRowSpacing);
  pairingLine_.pack_start(pairingError_, Gtk::PACK_SHRINK);
  // An unpairing that leaves a revoke waiting says so in the pairing line,
  // the Devices page's buttons in a row of their own under it: beside
  // "Pair this computer…" they would widen the window.
  prepareNotice(stillListed_);
  pairingLine_.pack_start(stillListed_, Gtk::PACK_SHRINK);
  openDevicesPage.set_label(std::string(kOpenDevicesPageTitle));
  dismissStillListed.set_label(std::string(kDismissStillListedTitle));
  for (Gtk::Button* button : {&openDevicesPage, &dismissStillListed}) {
    button->set_no_show_all(true);
    devicesRow_.pack_start(*button, Gtk::PACK_SHRINK);
  }
  devicesRow_.set_no_show_all(true);
  pairingLine_.pack_start(devicesRow_, Gtk::PACK_SHRINK);
  pairingLine_.set_no_show_all(true);
  // The room holds kPairingLines lines plus two button rows with row spacing between them.
  section::keepRoom(pairingRoom_, pairingLine_, pairingError_, kPairingLines, {kPairingButtonRows, kRowSpacing});
  pairingRoom_.set_no_show_all(true);
  rows.pack_start(pairingRoom_, Gtk::PACK_SHRINK);
  switchWorkspace.set_label(std::string(t::kSwitchWorkspace));
  unpair.set_label(std::string(t::kUnpairThisMac));
  style(unpair, {"destructive-action"});
  pairedRow_.pack_start(switchWorkspace, Gtk::PACK_SHRINK);
  pairedRow_.pack_start(unpair, Gtk::PACK_SHRINK);
  pairedRow_.set_no_show_all(true);
  // pairedRow_ is no-show-all, so its buttons are shown here once; renders toggle only the row and
  // the switch button's sensitivity.
  switchWorkspace.show();
  unpair.show();
  rows.pack_start(pairedRow_, Gtk::PACK_SHRINK);
  prepareNotice(unpairFailure_);
  // The failure text takes the spare width, with the unlock and retry buttons at the row's end,
  // centred on it.
  unpairFailure_.set_hexpand(true);
  blockedRow_.pack_start(unpairFailure_, Gtk::PACK_EXPAND_WIDGET);
  for (Gtk::Button* button : {&unlockKeyring, &retrySignOut}) {
    button->set_valign(Gtk::ALIGN_CENTER);
    button->set_no_show_all(true);
    blockedRow_.pack_start(*button, Gtk::PACK_SHRINK);
  }
  setAccessibleName(unlockKeyring, "Unlock the keyring");
  blockedRow_.set_no_show_all(true);
  section::keepRoom(blockedRoom_, blockedRow_, unpairFailure_, kBlockedLines, {kBlockedButtonRows, kRowSpacing});
  blockedRoom_.set_no_show_all(true);
  rows.pack_start(blockedRoom_, Gtk::PACK_SHRINK);

  setAccessibleName(pause, t::kPauseThisMac);
  labelled(t::kPauseThisMac, pause);
  prepareText(pauseReason_, {"bv-caption", "bv-secondary"});
  section::keepRoom(pauseRoom_, pauseReason_, pauseReason_, kPauseReasonLines);
  pauseRoom_.set_no_show_all(true);
  rows.pack_start(pauseRoom_, Gtk::PACK_SHRINK);
  // Rows are appended in kKeepAwakeOptions order, which the change handler maps back through.
  for (const auto& [choice, name] : kKeepAwakeOptions) keepAwake.append(name);
  setAccessibleName(keepAwake, t::kKeepThisMacAwake);
  section::wheelScrollsForm(keepAwake);
  labelled(t::kKeepThisMacAwake, keepAwake);
  prepareText(keepAwakeLine_, {"bv-caption", "bv-secondary"});
  section::keepRoom(keepAwakeRoom_, keepAwakeLine_, keepAwakeLine_, kKeepAwakeLines);
  rows.pack_start(keepAwakeRoom_, Gtk::PACK_SHRINK);
  setAccessibleName(startAtLogin, t::kStartAtLogin);
  labelled(t::kStartAtLogin, startAtLogin);
  prepareNotice(startAtLoginError_);
  section::keepRoom(startAtLoginRoom_, startAtLoginError_, startAtLoginError_, kStartAtLoginErrorLines);
  rows.pack_start(startAtLoginRoom_, Gtk::PACK_SHRINK);
  serverValue_.set_selectable(true);
  style(serverValue_, {"bv-secondary"});
  labelled(t::kServer, serverValue_);
}

void ThisMacSettingsView::connect() {
  // Each control hands the user's change to the form; a render's own
  // settings are blocked by the binding.
  const auto clicked = [&](Gtk::Button& button, void (ThisMacSettingsModel::*action)()) {
    // Calls the given member function on the model when the button is clicked.
    binding_.handle(button.signal_clicked(), [this, action] { ((*view_).*action)(); });
  };
  // A double click starts one pairing: "Pair this computer…" stays where it
  // was clicked, and the second click (on it or on "Cancel") is part of the
  // first.
  const auto pairingClicked = [&](Gtk::Button& button, void (ThisMacSettingsModel::*action)()) {
    binding_.handle(button.signal_clicked(), [this, action] {
      // Only clicks that pairingClicks_ accepts reach the model; renderForm forgets the attempt
      // once it ends in an error.
      if (pairingClicks_.takes(pairingRow_)) ((*view_).*action)();
    });
  };
  pairingClicked(pairThisMac, &ThisMacSettingsModel::pairThisMac);
  pairingClicked(cancelPairing, &ThisMacSettingsModel::cancelPairing);
  clicked(unlockKeyring, &ThisMacSettingsModel::unlockKeyring);
  clicked(retrySignOut, &ThisMacSettingsModel::retrySignOut);
  clicked(openDevicesPage, &ThisMacSettingsModel::openDevicesPage);
  clicked(dismissStillListed, &ThisMacSettingsModel::dismissStillListed);
  clicked(switchWorkspace, &ThisMacSettingsModel::switchWorkspace);
  clicked(unpair, &ThisMacSettingsModel::unpair);
  clicked(openQuickCapture, &ThisMacSettingsModel::openQuickCapture);
  // Copies the command exactly as shown to the default clipboard.
  binding_.handle(copyCommand.signal_clicked(), [this] { Gtk::Clipboard::get()->set_text(commandValue_.get_text()); });
  clicked(openMacSetupGuide, &ThisMacSettingsModel::openMacSetupGuide);
  clicked(openInBrowser, &ThisMacSettingsModel::openInBrowser);
  clicked(signOut, &ThisMacSettingsModel::signOut);
  // A switch shows the owner's state again after each change (render).
  const auto switched = [&](Gtk::Switch& toggle, void (ThisMacSettingsModel::*action)(bool)) {
    // The switch is captured by reference, so the handler reads the state it was just set to.
    binding_.handle(toggle.property_active().signal_changed(),
                    [this, &toggle, action] { ((*view_).*action)(toggle.get_active()); });
  };
  switched(pause, &ThisMacSettingsModel::setPaused);
  switched(startAtLogin, &ThisMacSettingsModel::setStartAtLogin);
  switched(hotKey, &ThisMacSettingsModel::setHotKeyEnabled);
  switched(requireDeviceAuth, &ThisMacSettingsModel::setRequireDeviceAuth);
  binding_.handle(keepAwake.signal_changed(), [this] {
    const int row = keepAwake.get_active_row_number();
    // Row -1 means no selection and is ignored.
    if (row >= 0) view_->setKeepAwakeMode(kKeepAwakeOptions[static_cast<std::size_t>(row)].first);
  });
  binding_.handle(mode.signal_changed(), [this] {
    const int row = mode.get_active_row_number();
    if (row >= 0) view_->chooseMode(kModeOptions[static_cast<std::size_t>(row)].first);
  });
  binding_.handle(theme.signal_changed(), [this] {
    const int row = theme.get_active_row_number();
    // A row outside themeOrder_ is ignored, since the rows and themeOrder_ are only filled
    // together in setThemeDots.
    if (row >= 0 && static_cast<std::size_t>(row) < themeOrder_.size()) {
      view_->chooseTheme(themeOrder_[static_cast<std::size_t>(row)]);
    }
  });
}

void ThisMacSettingsView::setThemeDots(const ThisMacSettingsContent& content) {
  std::vector<ThemePaletteID> order;
  std::vector<std::optional<std::string>> colours;
  for (const auto& option : content.themes) {
    order.push_back(option.palette);
    colours.push_back(option.dotHex);
  }
  // Same palettes in the same order with the same colours: nothing in the store is touched.
  if (order == themeOrder_ && colours == dotColours_) return;
  // The rows are changed in place, added or taken away at the end only: a
  // row an accessibility client has read stays the same object.
  auto rows = themes_->children();
  while (rows.size() > content.themes.size()) themes_->erase(std::prev(rows.end()));
  while (rows.size() < content.themes.size()) themes_->append();
  auto row = rows.begin();
  for (const auto& option : content.themes) {
    (*row)[themeColumns_.dot] = dot(option.dotHex, theme);
    if (Glib::ustring((*row)[themeColumns_.name]) != option.name) (*row)[themeColumns_.name] = option.name;
    ++row;
  }
  // Kept for the next comparison and for the theme handler's row-to-palette mapping.
  themeOrder_ = std::move(order);
  dotColours_ = std::move(colours);
}

void ThisMacSettingsView::render() {
  // One snapshot feeds both the form and the dialog, so they cannot disagree.
  const auto c = view_->content();
  binding_.render([&] { renderForm(c); });
  // The dialog is handled outside binding_.render.
  renderConfirmation(c.confirmation);
}

void ThisMacSettingsView::renderForm(const ThisMacSettingsContent& c) {
  const auto apply = [](Gtk::Widget& widget, const SettingsControl& control) {
    widget.set_visible(control.visible);
    widget.set_sensitive(control.enabled);
  };
  statusValue_.set_text(c.statusText);
  // The room is kept while a still-listed device stands alone, and released once the pair or
  // unpair button shows; with neither, the earlier choice stands, so a room kept for a
  // still-listed device stays, empty, after the notice goes.
  const bool pairingShown = c.pairThisMac.visible || c.stillListed;
  if (c.pairThisMac.visible || c.unpair.visible) {
    keepsPairingRoom_ = false;
  } else if (c.stillListed) {
    keepsPairingRoom_ = true;
  }
  // Emptied, the room keeps its size.
  pairingRoom_.set_visible(pairingShown || keepsPairingRoom_);
  pairingRow_.set_visible(c.pairThisMac.visible);
  pairingLine_.set_visible(pairingShown);
  apply(pairThisMac, c.pairThisMac);
  apply(cancelPairing, c.cancelPairing);
  apply(unlockKeyring, c.unlockKeyring);
  // An error shows only beside the pair button and ends the click attempt; otherwise the wait
  // line, neutral, takes its place.
  if (c.pairThisMac.visible && c.pairingError) {
    pairingError_.setNotice(c.pairingError);
    // The attempt ended: the next click starts one of its own.
    pairingClicks_.forget();
  } else {
    pairingError_.setNotice(c.pairingWaitLine, NoticeKind::neutral);
  }
  pairedRow_.set_visible(c.unpair.visible);
  switchWorkspace.set_sensitive(c.switchWorkspace.enabled);
  unpairFailure_.setNotice(c.unpairFailure);
  retrySignOut.set_label(c.retrySignOutTitle);
  setAccessibleName(retrySignOut, c.retrySignOutTitle);
  apply(retrySignOut, c.retrySignOut);
  // Any failure text or either button counts as blocked.
  const bool blocked = c.unpairFailure || c.unlockKeyring.visible || c.retrySignOut.visible;
  blockedRow_.set_visible(blocked);
  // Kept while paired too, so a sign-out message that comes later does not push the rows down.
  blockedRoom_.set_visible(blocked || c.unpair.visible);
  // A pairing's own message takes the room while it lasts; the window's bar
  // and the tray keep saying the computer is still listed.
  const bool stillListed = c.stillListed && !pairingError_.notice();
  stillListed_.setNotice(stillListed ? std::optional(c.stillListed->line) : std::nullopt, NoticeKind::warning);
  for (Gtk::Widget* devices :
       std::initializer_list<Gtk::Widget*>{&devicesRow_, &openDevicesPage, &dismissStillListed}) {
    // The Devices page's buttons follow the model alone, even while the pairing's message hides
    // the still-listed line.
    devices->set_visible(c.stillListed.has_value());
  }
  pause.set_active(c.paused);
  pause.set_sensitive(c.pause.enabled);
  showText(pauseReason_, c.pauseUnavailableReason);
  pause.get_accessible()->set_description(c.pauseUnavailableReason.value_or(""));
  // Kept while this computer is paired, when a sign-out may bring it.
  pauseRoom_.set_visible(c.pauseUnavailableReason || c.unpair.visible);
  for (std::size_t i = 0; i < kKeepAwakeOptions.size(); ++i) {
    // A mode that matches no option leaves the selection as it was.
    if (kKeepAwakeOptions[i].first == c.keepAwakeMode) keepAwake.set_active(static_cast<int>(i));
  }
  keepAwake.set_sensitive(c.keepAwake.enabled);
  showText(keepAwakeLine_, c.keepAwakeStatusLine);
  startAtLogin.set_active(c.startAtLogin);
  startAtLogin.set_sensitive(c.startAtLoginSwitch.enabled);
  startAtLoginError_.setNotice(c.startAtLoginError);
  serverValue_.set_text(c.serverOrigin);

  hotKeyTitle_.set_text(c.hotKeyTitle);
  setAccessibleName(hotKey, c.hotKeyTitle);
  hotKey.set_active(c.hotKeyOn);
  hotKey.set_visible(c.hotKeySwitch.visible);
  // The same line shows as neutral guidance or as an error, as the model says.
  hotKeyProblem_.setNotice(c.hotKeyProblem, c.hotKeyProblemIsGuidance ? NoticeKind::neutral : NoticeKind::error);
  commandValue_.set_text(c.hotKeyCommand.value_or(""));
  desktopShortcut_.set_visible(c.hotKeyCommand.has_value());

  requireDeviceAuth.set_active(c.requireDeviceAuth);
  requireDeviceAuth.set_sensitive(c.requireDeviceAuthSwitch.enabled);
  showText(deviceAuthReason_, c.requireDeviceAuthUnavailable);

  setThemeDots(c);
  theme.set_sensitive(c.themePicker.enabled);
  showText(themeReason_, c.themeUnavailable);
  theme.get_accessible()->set_description(c.themeUnavailable.value_or(""));
  for (std::size_t i = 0; i < themeOrder_.size(); ++i) {
    // Set after setThemeDots, so the row numbers match the new theme order.
    if (themeOrder_[i] == c.theme) theme.set_active(static_cast<int>(i));
  }
  for (std::size_t i = 0; i < kModeOptions.size(); ++i) {
    if (kModeOptions[i].first == c.mode) mode.set_active(static_cast<int>(i));
  }

  apply(openMacSetupGuide, c.openMacSetupGuide);
  // Always visible, whatever the model says.
  openInBrowser.set_visible(true);
  apply(signOut, c.signOut);
}

void ThisMacSettingsView::renderConfirmation(const std::optional<SettingsConfirmation>& question) {
  // The same question as last time leaves the open dialog alone, so renders with no change do not
  // rebuild it.
  if (question == asked_) return;
  asked_ = question;
  // Any earlier dialog goes first; with no question, that is all.
  dialog_.reset();
  if (!question) return;
  dialog_ = section::questionDialog(
      this, {question->title, question->message, std::string(t::kCancel), question->confirmTitle, true},
      [this](bool confirmed) {
        // The model's change closes the dialog on the next render.
        if (confirmed) {
          view_->confirm();
        } else {
          view_->cancelConfirmation();
        }
      });
  dialog_->show();
}

void ThisMacSettingsView::scrollTo(Gtk::Widget& section) {
  assertOnMainThread();
  int x = 0;
  int y = 0;
  // The section's top in form coordinates becomes the scroll position; when translation fails,
  // nothing scrolls.
  if (section.translate_coordinates(form_, 0, 0, x, y)) scroller_.get_vadjustment()->set_value(y);
}

}  // namespace bv
