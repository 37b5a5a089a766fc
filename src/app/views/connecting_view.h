/*
 * Declares the connecting screen, a vertical GTK box whose children are value members set up by
 * the constructor's build steps. The view shares the app model, keeps the URL opener by reference
 * and owns a view model for the mode and slowness. binding_ is declared last, so it is destroyed
 * before the widgets its handlers touch.
 */
#pragma once

#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/model/app/app_model.h"
#include "app/model/screens/connecting_view_model.h"
#include "app/model/shell/url_opening.h"
#include "theme/theme_appearance_store.h"
#include "ui/app_icon_mark.h"
#include "ui/busy_spinner.h"
#include "ui/view_binding.h"

namespace bv {

// The connecting screen in GTK, bound to the app model and its own view
// model. Main thread.
class ConnectingView final : public Gtk::Box {
 public:
  ConnectingView(std::shared_ptr<AppModel> model, MainQueue& queue, UrlOpening& urls, ThemeAppearanceStore& theme);

  // Shown in `mode`, or gone.
  void showMode(ConnectingViewModel::Mode mode);
  // Hides the view model's mode; it does not render.
  void leave();

 private:
  void buildSteps();
  void buildStatus();
  void buildSlowHelp();
  void render();
  void renderContent();

  std::shared_ptr<AppModel> model_;
  UrlOpening& urls_;
  std::shared_ptr<ConnectingViewModel> viewModel_;

  AppIconMark mark_;
  Gtk::Label title_;
  Gtk::Box stepCard_{Gtk::ORIENTATION_VERTICAL, 10};
  // Pointers to GTK-managed labels that live inside stepCard_'s rows.
  std::vector<std::pair<Gtk::Label*, Gtk::Label*>> stepRows_;  // mark, title
  Gtk::Box statusRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  BusySpinner spinner_;
  Gtk::Label status_;
  Gtk::ProgressBar progress_;
  Gtk::Revealer slowRevealer_;
  Gtk::Box slowBox_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Label slowText_;
  Gtk::Box slowButtons_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button tryAgain_{"Try again"};
  Gtk::Button openInBrowser_{"Open in Browser"};
  ViewBinding binding_;
};

}  // namespace bv
