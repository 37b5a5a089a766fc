#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "app/model/app/application_shell.h"
#include "app/model/shell/dock_tile.h"

namespace bv {

// The application as the models drive it, over GTK. Linux has no separate
// "accessory" presence: the tray item stays either way, so the activation
// policy is only kept. Main thread.
class GtkApplicationShell final : public ApplicationShell {
 public:
  GtkApplicationShell(Glib::RefPtr<Gtk::Application> application, DockTile& tile,
                      std::function<std::shared_ptr<ShellWindow>()> mainWindow, std::function<void()> showSettings);

  void setActivationPolicy(ActivationPolicy policy) override { policy_ = policy; }
  std::shared_ptr<ShellWindow> windowWithIdentifier(std::string_view identifier) override;
  void activate() override;
  void clearBadge() override { tile_.clearBadge(); }
  void showSettingsWindow() override;

  ActivationPolicy activationPolicy() const { return policy_; }

 private:
  Glib::RefPtr<Gtk::Application> application_;
  DockTile& tile_;
  std::function<std::shared_ptr<ShellWindow>()> mainWindow_;
  std::function<void()> showSettings_;
  ActivationPolicy policy_ = ActivationPolicy::regular;
};

}  // namespace bv
