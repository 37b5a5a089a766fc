#pragma once

#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "app/settings/icons/app_icon_store.h"

namespace bv {

// Puts an icon image on every window of the app, those open now and those
// opened later (the toolkit's default icon), read without blocking. The app's
// own icon is `ownIcon`. Main thread.
class GtkAppIconApplier final : public AppIconApplying {
 public:
  explicit GtkAppIconApplier(std::optional<std::filesystem::path> ownIcon);
  ~GtkAppIconApplier() override;
  GtkAppIconApplier(const GtkAppIconApplier&) = delete;
  GtkAppIconApplier& operator=(const GtkAppIconApplier&) = delete;

  void setApplicationIcon(const std::optional<std::filesystem::path>& image) override;

  // Runs after each icon is in place (tests wait for it).
  void onApplied(std::function<void()> applied) { applied_ = std::move(applied); }

 private:
  void load(const std::filesystem::path& file, bool fallBack);
  void put(const Glib::RefPtr<Gdk::Pixbuf>& image);

  std::optional<std::filesystem::path> ownIcon_;
  Glib::RefPtr<Gio::Cancellable> cancellable_;
  std::function<void()> applied_;
};

}  // namespace bv
