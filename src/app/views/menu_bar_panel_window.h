#pragma once

#include <gtkmm.h>

#include <functional>

#include "app/model/panel/menu_bar_panel_model.h"
#include "ui/view_binding.h"

namespace bv {

// The tray item's panel: a narrow undecorated window that opens near the
// pointer and closes when it loses the focus or on Escape. It shows the
// panel model's content and hands every button to the model; it decides
// nothing itself. Main thread.
class MenuBarPanelWindow : public Gtk::Window {
 public:
  static constexpr int kWidth = 332;
  static constexpr int kPadding = 12;

  // The model outlives the window.
  // `focusTime`: the time the panel, once shown, asks for the focus with
  // (the display server's; GDK's "now" when not given).
  explicit MenuBarPanelWindow(MenuBarPanelModel& model, std::function<guint32(GdkWindow*)> focusTime = {});
  ~MenuBarPanelWindow() override;

  // Opens the panel near the pointer, fetching the input requests anew.
  void presentNearPointer();
  // What a click on the tray item does: opens the panel, or closes it.
  void toggleNearPointer();

  // The content shown now (for tests and the timer).
  const PanelContent& shownContent() const { return shown_; }

 private:
  void refresh();
  void rebuild(const PanelContent& content);
  // One per section of the panel, top to bottom; each returns it built.
  Gtk::Widget* activeWorkSection(const PanelActiveWork& work);
  Gtk::Widget* needsYouSection(const PanelContent& content);
  Gtk::Widget* quickActionsSection(const PanelContent& content);
  Gtk::Widget* thisMacSection(const PanelContent& content);
  Gtk::Widget* footerSection(const PanelContent& content);
  void applyTint(const std::optional<std::string>& tintHex);
  // Buttons that open something elsewhere close the panel after acting.
  Gtk::Button* makeButton(const PanelButton& button, std::function<void()> action, bool closesPanel,
                          const char* iconName = nullptr);

  MenuBarPanelModel& model_;
  std::function<guint32(GdkWindow*)> focusTime_;
  Gtk::Box frame_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box* content_ = nullptr;
  PanelContent shown_;
  bool built_ = false;
  Glib::RefPtr<Gtk::CssProvider> css_;
  std::optional<std::string> cssTint_;
  bool cssLoaded_ = false;
  sigc::connection ticker_;
  sigc::connection focusCheck_;
  ViewBinding binding_;
};

}  // namespace bv
