#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "quickcapture/quick_capture_panel_model.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// The floating quick capture panel: kind, text, save or open, screen
// capture, file drops and the recent outbox entries. Built once with its
// model and then only shown and hidden; it never takes the main window's
// place. Decides nothing itself. Main thread.
class QuickCapturePanelWindow final : public Gtk::Window, public QuickCapturePanel {
 public:
  static constexpr int kWidth = 520;
  static constexpr const char* kCaptureScreenTitle = "Capture Screen";
  // Between a button's icon and its title.
  static constexpr int kIconSpacing = 6;

  QuickCapturePanelWindow(QuickCaptureController& controller, QuickCapturePanelModel::Actions actions,
                          QuickCapturePanelModel::Followed followed, MainQueue& queue);
  ~QuickCapturePanelWindow() override;

  void show() override;
  void hide(bool restoreFocus) override;
  bool isVisible() const override { return get_visible(); }
  std::optional<std::string> noteLeft() const override { return model_.noteLeft(); }

  // The desktop's way of handing the focus back on close: called as the
  // panel shows, it returns what gives the focus back to the window that
  // had it, or nothing (one of ours, or a display server that does not say).
  using FocusReturn = std::function<std::function<void()>()>;
  void setFocusReturn(FocusReturn focusReturn) { focusReturn_ = std::move(focusReturn); }

  QuickCapturePanelModel& model() { return model_; }
  // For tests: the editor and the two save buttons.
  Gtk::TextView& editor() { return editor_; }
  Gtk::Button& saveButton() { return save_; }
  Gtk::Button& openButton() { return open_; }
  const Gtk::Label& feedback() const { return feedback_; }
  // The workspace named in the header and the screen capture button.
  const Gtk::Label& workspaceLabel() const { return slug_; }
  const Gtk::Button& captureButton() const { return capture_; }
  const Gtk::Label& cutNotice() const { return cutNotice_; }
  const Gtk::Label& writeFailure() const { return writeFailure_; }
  // The shortcut named in the header; hidden while the shortcut is off.
  const Gtk::Label& shortcutLabel() const { return shortcut_; }
  const Gtk::Label& movedAside() const { return movedAside_; }
  // The close box in the header.
  Gtk::Button& closeButton() { return close_; }

 private:
  void setUpWindow();
  Gtk::Widget& buildHeader();
  Gtk::Widget& buildKinds();
  Gtk::Widget& buildEditor();
  Gtk::Widget& buildActions();
  Gtk::Widget& buildOutbox();
  void connectKeys();
  void follow();
  // Draws the model's content; the handlers stay blocked meanwhile.
  void render();
  void renderText();
  void renderNotes();
  void renderButtons();
  void renderList();
  void dropped(const Glib::RefPtr<Gdk::DragContext>& context, const Gtk::SelectionData& data, guint time);

  QuickCaptureController& controller_;
  QuickCapturePanelModel model_;
  FocusReturn focusReturn_;
  std::function<void()> giveFocusBack_;
  // The last drop taken, held so that its context is not another's.
  std::optional<std::pair<Glib::RefPtr<Gdk::DragContext>, guint>> lastDrop_;

  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Label slug_;
  Gtk::Label shortcut_;
  Gtk::Button close_;
  Gtk::RadioButton::Group kindGroup_;
  std::vector<std::pair<QuickCaptureKind, Gtk::RadioButton*>> kinds_;
  Gtk::ScrolledWindow editorFrame_;
  Gtk::TextView editor_;
  Gtk::Button capture_;
  Gtk::Label feedback_;
  Gtk::Button save_{"Save Locally"};
  Gtk::Button open_{"Capture & Open"};
  // Why the outbox could not be saved, when it could not.
  NoticeLabel cutNotice_;
  NoticeLabel writeFailure_;
  // What the outbox could not read and kept aside, and where.
  NoticeLabel movedAside_;
  Gtk::Box outbox_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label outboxHeader_;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 4};
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

}  // namespace bv
