#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "app/model/app/shell_window.h"

namespace bv {

// A GTK window as the models see it. Holds the window for as long as it lives.
class GtkShellWindow final : public ShellWindow {
 public:
  explicit GtkShellWindow(GtkWindow* window);
  ~GtkShellWindow() override;
  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;

  GtkWindow* gtkWindow() const { return window_; }
  void present() override;
  void hide() override;

 private:
  GtkWindow* window_;
};

}  // namespace bv
