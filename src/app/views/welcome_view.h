#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "app/model/app/app_model.h"
#include "core/concurrency/subscription.h"
#include "settings/theme/theme_appearance_store.h"
#include "settings/views/app_icon_mark.h"
#include "settings/views/brand_buttons.h"

namespace bv {

// The signed-out screen: sign in with the browser, with the notice of the
// last attempt, in the brand's look. Main thread.
class WelcomeView final : public Gtk::Box {
 public:
  WelcomeView(std::shared_ptr<AppModel> model, ThemeAppearanceStore& theme);

  void showNotice(const std::optional<std::string>& notice);
  void takeDefault();

 private:
  void render();

  std::shared_ptr<AppModel> model_;
  bool awaitingBrowser_ = false;
  AppIconMark mark_;
  Gtk::Label wordmark_{"BRIVANTA"};
  Gtk::Label title_{"Your co-brivant,\nnow on your Mac."};
  Gtk::Label subtitle_{
      "Open the workspace you already use on the web and set up this Mac for supported co-brivant work."};
  Gtk::Label notice_;
  BrandButton signIn_;
  Gtk::Label hint_;
  Gtk::Button cancel_{"Cancel"};
  Gtk::Label footer_{"Sign in securely in your browser."};
  Subscription awaitingSubscription_;
};

// The Mac setup screen's place: a stand-in that lets the user go on to
// the workspace. Main thread.
class SetupPlaceholderView final : public Gtk::Box {
 public:
  explicit SetupPlaceholderView(std::shared_ptr<AppModel> model);

 private:
  std::shared_ptr<AppModel> model_;
  Gtk::Label title_{"Set up this Mac"};
  Gtk::Button done_{"Continue"};
};

}  // namespace bv
