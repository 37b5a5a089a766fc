#pragma once

#include <gtkmm.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/icons/app_icon_store.h"
#include "theme/theme_appearance_store.h"
#include "ui/view_binding.h"

namespace bv {

// The grid of app icon variants (three columns): each cell the variant's
// image, or a plain tile when it has none, and its label; the chosen one
// ringed in the theme's tint (the desktop's accent without one). Clicking a
// cell chooses its variant. A line under the grid says when the launcher
// follows.
class AppIconPicker : public Gtk::Box {
 public:
  static constexpr const char* kLauncherNote =
      "Brivanta’s windows use the new icon now. The launcher and the dock show it once they read the icon theme "
      "again, at the latest on your next login.";

  AppIconPicker(AppIconStore& store, ThemeAppearanceStore& theme);
  ~AppIconPicker() override;

  // The cell of a variant (tests click it).
  Gtk::RadioButton* cell(const std::string& id);

 private:
  struct Cell {
    std::string id;
    Gtk::RadioButton* button = nullptr;
    Gtk::DrawingArea* icon = nullptr;
    Gtk::Label* label = nullptr;
    Glib::RefPtr<Gdk::Pixbuf> image;
  };

  bool drawCell(const Cell& cell, const Cairo::RefPtr<Cairo::Context>& cr);
  void addCell(const AppIconStore::Variant& variant, Gtk::RadioButton::Group& group);
  void showSelected(const std::string& id);
  void renderSelected();

  AppIconStore& store_;
  ThemeAppearanceStore& theme_;
  Gtk::Grid grid_;
  Gtk::Label note_;
  std::vector<std::unique_ptr<Cell>> cells_;
  std::string selected_;
  Glib::RefPtr<Gio::Cancellable> cancellable_;
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

}  // namespace bv
