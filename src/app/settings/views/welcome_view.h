#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "app/model/app/app_model.h"
#include "app/settings/onboarding/welcome_content.h"
#include "theme/theme_appearance_store.h"
#include "ui/app_icon_mark.h"
#include "ui/brand_backdrop.h"
#include "ui/brand_buttons.h"
#include "ui/view_binding.h"

namespace bv {

// The signed-out screen: the browser sign-in, the notice of the last
// attempt and what the app offers, over the brand's backdrop. Everything
// it does goes through the app model. Main thread.
class WelcomeView final : public BrandBackdrop {
 public:
  WelcomeView(std::shared_ptr<AppModel> model, ThemeAppearanceStore& theme);

  // The welcome phase's notice.
  void showNotice(const std::optional<std::string>& notice);
  // Makes the sign-in button the window's default (Return presses it while enabled).
  void takeDefault();

  const WelcomeContent& content() const { return content_; }
  BrandButton& signInButton() { return signIn_; }
  Gtk::Button& cancelButton() { return cancel_; }

 private:
  // One builder per part of the column, top to bottom.
  void buildTitle();
  void buildNotice();
  void buildSignIn();
  void buildFeatures();
  // A sign-out waits for the locked keyring: the button unlocks it.
  bool keyringWaits() const;
  void render();
  void renderContent();

  std::shared_ptr<AppModel> model_;
  bool awaitingBrowser_ = false;
  std::optional<std::string> notice_;
  WelcomeContent content_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  AppIconMark mark_;
  Gtk::Box noticeBox_{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Label noticeText_;
  BrandButton signIn_;
  Gtk::Label hint_;
  QuietButton cancel_;
  // After the widgets: its handlers go first.
  ViewBinding binding_;
};

}  // namespace bv
