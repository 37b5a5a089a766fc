#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "app/settings/icons/app_icon_store.h"
#include "app/settings/this_mac/this_mac_settings_model.h"
#include "app/settings/views/app_icon_picker.h"
#include "app/settings/views/settings_section_factories.h"
#include "theme/theme_appearance_store.h"
#include "ui/notice_label.h"
#include "ui/repeated_click.h"
#include "ui/view_binding.h"

namespace bv {

// The settings window: one grouped form, 420 pixels wide, as tall as the
// screen it opens on allows (room left for its frame and the desktop's
// panels), scrolling inside. Every row shows what the form's model says
// and hands each change back to it. Closing hides it. Main thread.
class ThisMacSettingsView final : public Gtk::Window {
 public:
  static constexpr int kFormWidth = 420;
  // The window's height where the screen has room for it.
  static constexpr int kTallest = 720;
  // What a screen keeps from the window: its title bar and a desktop panel
  // or two.
  static constexpr int kScreenAllowance = 96;

  ThisMacSettingsView(std::shared_ptr<ThisMacSettingsModel> view, AppIconStore& icons, ThemeAppearanceStore& theme,
                      const SettingsSectionFactories& sections);
  ~ThisMacSettingsView() override;

  // The sections in order, each with its header as its name (the unnamed
  // last one "") (tests scroll to them).
  const std::vector<std::pair<std::string, Gtk::Widget*>>& sections() const { return sections_; }
  void scrollTo(Gtk::Widget& section);
  // The question on screen, if any.
  Gtk::MessageDialog* confirmationDialog() { return dialog_.get(); }

  // Rows, for tests.
  Gtk::Button pairThisMac{"Pair this computer…"};
  Gtk::Button cancelPairing{"Cancel"};
  Gtk::Button unlockKeyring{"Unlock…"};
  Gtk::Button retrySignOut;
  Gtk::Button openDevicesPage;
  Gtk::Button dismissStillListed;
  Gtk::Button switchWorkspace;
  Gtk::Button unpair;
  Gtk::Switch pause;
  Gtk::ComboBoxText keepAwake;
  Gtk::Switch startAtLogin;
  Gtk::Switch hotKey;
  Gtk::Button openQuickCapture;
  Gtk::Button copyCommand;
  Gtk::Switch requireDeviceAuth;
  Gtk::ComboBox theme;
  Gtk::ComboBoxText mode;
  Gtk::Button openMacSetupGuide;
  Gtk::Button openInBrowser;
  Gtk::Button signOut;

 private:
  struct ThemeColumns : Gtk::TreeModelColumnRecord {
    ThemeColumns() {
      add(dot);
      add(name);
    }
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> dot;
    Gtk::TreeModelColumn<Glib::ustring> name;
  };

  Gtk::Box& addSection(const std::string& header, const std::string& footer);
  void addFactorySection(const SettingsSectionFactories::Factory& factory);
  // One builder per section, in the form's order.
  void buildFrame();
  // The window's size for the screen it is on.
  void fitToScreen();
  void buildThisMac(Gtk::Box& rows);
  void buildQuickCapture(Gtk::Box& rows);
  // Shown where the app cannot bind the shortcut itself.
  void buildDesktopShortcut(Gtk::Box& rows);
  void buildPrivacy(Gtk::Box& rows);
  void buildCalendar(const SettingsSectionFactories::Factory& calendar);
  void buildAppearance(Gtk::Box& rows);
  void buildLast(Gtk::Box& rows);
  void connect();
  void render();
  void renderForm(const ThisMacSettingsContent& c);
  void renderConfirmation(const std::optional<SettingsConfirmation>& question);
  void setThemeDots(const ThisMacSettingsContent& content);

  std::shared_ptr<ThisMacSettingsModel> view_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box form_{Gtk::ORIENTATION_VERTICAL, 6};
  std::vector<std::unique_ptr<Gtk::Widget>> owned_;
  std::vector<std::pair<std::string, Gtk::Widget*>> sections_;

  Gtk::Label statusValue_;
  Gtk::Box pairingRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  // Pairing's buttons clicked again within the double-click time.
  RepeatedClick pairingClicks_;
  // The failure of the last attempt, or what the browser step waits for,
  // in room kept for it while pairing is offered.
  NoticeLabel pairingError_;
  // "Open Devices Page" and "Dismiss", under the notice of a device still
  // listed.
  Gtk::Box devicesRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  // The pairing's line, or that notice with its buttons.
  Gtk::Box pairingLine_{Gtk::ORIENTATION_VERTICAL, 0};
  // The pairing row and its line, in as much room as the paired rows take.
  Gtk::Box pairingRoom_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box pairedRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  // Why a sign-out (or the keyring) stands in the way, and beside it the
  // ways on: "Unlock…", "Sign out" again.
  Gtk::Box blockedRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  NoticeLabel unpairFailure_;
  // Kept while this computer is paired, when such a sentence may come.
  Gtk::Box blockedRoom_{Gtk::ORIENTATION_VERTICAL, 0};
  // That a workspace still lists this computer, in the pairing line.
  NoticeLabel stillListed_;
  // Signed out, that notice went (its revoke went through): its rows keep
  // their room while the window stays open, so the rows under them stay.
  bool keepsPairingRoom_ = false;
  Gtk::Label pauseReason_;
  // Kept while this computer is paired, when such a sentence may come.
  Gtk::Box pauseRoom_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label keepAwakeLine_;
  Gtk::Box keepAwakeRoom_{Gtk::ORIENTATION_VERTICAL, 0};
  NoticeLabel startAtLoginError_;
  Gtk::Box startAtLoginRoom_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label serverValue_;
  Gtk::Label hotKeyTitle_;
  NoticeLabel hotKeyProblem_;
  Gtk::Box hotKeyRoom_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box desktopShortcut_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label commandValue_;
  Gtk::Label deviceAuthReason_;
  Gtk::Box deviceAuthRoom_{Gtk::ORIENTATION_VERTICAL, 0};
  // Why the theme can't be chosen now.
  Gtk::Label themeReason_;
  ThemeColumns themeColumns_;
  Glib::RefPtr<Gtk::ListStore> themes_;
  std::vector<ThemePaletteID> themeOrder_;
  std::vector<std::optional<std::string>> dotColours_;
  AppIconPicker icons_;

  std::unique_ptr<Gtk::MessageDialog> dialog_;
  std::optional<SettingsConfirmation> asked_;
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

}  // namespace bv
