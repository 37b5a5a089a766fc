#pragma once

#include <gtkmm.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "evidence/screen_target_chooser.h"

namespace bv {

// Where a picker of `width` × `height` opens beside the window `from`: on
// its right, else on its left, else over its middle, level with its top,
// and always inside `screen`.
GdkRectangle pickerBeside(const GdkRectangle& from, int width, int height, const GdkRectangle& screen);

// The app's own picker of the windows and displays to capture, for a
// desktop whose platform has none: a list, Capture and Cancel. It opens
// beside the app's window that has the focus, else beside `parent`, else
// where the pointer is. Main thread.
class ScreenTargetPickerWindow final : public ScreenTargetChooser {
 public:
  // The picker waits this long after it hides so that it is not in the shot.
  static constexpr unsigned kSettleMilliseconds = 250;

  explicit ScreenTargetPickerWindow(std::function<GtkWindow*()> parent = {});
  ~ScreenTargetPickerWindow() override;

  void choose(std::vector<ScreenTarget> targets, Callbacks callbacks) override;

  // For tests: the open picker (none when no pick is under way); the row
  // at `index` chosen as the user would; the picker cancelled.
  Gtk::Window* window() { return window_.get(); }
  void choose(std::size_t index);
  void cancel();

 private:
  void build();
  void placeBesideCaller();
  void finish(std::optional<ScreenTarget> target);

  std::function<GtkWindow*()> parent_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::ListBox* list_ = nullptr;
  std::vector<ScreenTarget> shown_;
  Callbacks callbacks_;
};

}  // namespace bv
