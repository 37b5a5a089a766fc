#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "app/model/app/app_model.h"
#include "app/model/screens/failure_view_model.h"
#include "app/model/shell/url_opening.h"
#include "theme/theme_appearance_store.h"
#include "ui/app_icon_mark.h"

namespace bv {

// The failure screen in GTK. Main thread.
class FailureView final : public Gtk::Box {
 public:
  FailureView(std::shared_ptr<AppModel> model, UrlOpening& urls, ThemeAppearanceStore& theme);

  // A failure is shown with this message; the button is ready again.
  void showFailure(const std::string& message);
  // Makes "Try again" the window's default (Return presses it).
  void takeDefault();

 private:
  void render();

  std::shared_ptr<AppModel> model_;
  UrlOpening& urls_;
  FailureViewModel viewModel_;
  AppIconMark mark_;
  Gtk::Label title_{FailureViewModel::kTitle};
  Gtk::Label message_;
  Gtk::Button primary_;
  Gtk::Button openInBrowser_{"Open in Browser"};
};

}  // namespace bv
