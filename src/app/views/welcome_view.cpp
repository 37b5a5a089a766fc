#include "app/views/welcome_view.h"

#include "app/views/shell_style.h"
#include "settings/views/brand_buttons.h"

namespace bv {

WelcomeView::WelcomeView(std::shared_ptr<AppModel> model, ThemeAppearanceStore& theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), model_(std::move(model)), mark_(theme, 104, false) {
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  pack_start(mark_, Gtk::PACK_SHRINK);
  addStyle(wordmark_, "bv-wordmark");
  pack_start(wordmark_, Gtk::PACK_SHRINK);
  addStyle(title_, "bv-welcome-title");
  title_.set_justify(Gtk::JUSTIFY_CENTER);
  pack_start(title_, Gtk::PACK_SHRINK);
  addStyle(subtitle_, "bv-secondary-14");
  subtitle_.set_line_wrap(true);
  subtitle_.set_justify(Gtk::JUSTIFY_CENTER);
  subtitle_.set_max_width_chars(60);
  pack_start(subtitle_, Gtk::PACK_SHRINK);
  addStyle(notice_, "bv-notice");
  notice_.set_line_wrap(true);
  notice_.set_max_width_chars(60);
  pack_start(notice_, Gtk::PACK_SHRINK);
  signIn_.set_halign(Gtk::ALIGN_CENTER);
  signIn_.set_can_default(true);
  pack_start(signIn_, Gtk::PACK_SHRINK);
  addStyle(hint_, "bv-secondary-13");
  pack_start(hint_, Gtk::PACK_SHRINK);
  addQuietButtonStyle(cancel_);
  cancel_.set_halign(Gtk::ALIGN_CENTER);
  pack_start(cancel_, Gtk::PACK_SHRINK);
  addStyle(footer_, "bv-placeholder");
  pack_start(footer_, Gtk::PACK_SHRINK);

  signIn_.signal_clicked().connect([this] { model_->beginBrowserSignIn(); });
  cancel_.signal_clicked().connect([this] { model_->cancelBrowserSignIn(); });
  show_all();
  // Hidden after show_all, so the notice stays out of sight until showNotice gives it text.
  notice_.hide();
  awaitingSubscription_ = model_->awaitingBrowser.subscribe([this](const bool& awaiting) {
    awaitingBrowser_ = awaiting;
    render();
  });
  // Renders from awaitingBrowser_ as it stands after subscribing, so the button and hint have
  // their labels before any change arrives.
  render();
}

// An absent notice hides the label; a present but empty string still shows it.
void WelcomeView::showNotice(const std::optional<std::string>& notice) {
  notice_.set_text(notice.value_or(""));
  notice_.set_visible(notice.has_value());
}

void WelcomeView::takeDefault() {
  // grab_default needs the button inside a real toplevel window; before the view is placed in one,
  // the call is skipped.
  if (signIn_.get_toplevel() && signIn_.get_toplevel()->get_is_toplevel()) signIn_.grab_default();
}

void WelcomeView::render() {
  signIn_.setLabel(awaitingBrowser_ ? "Continue in your browser…" : "Sign in with browser ↗");
  signIn_.setBusy(awaitingBrowser_);
  // While the browser is awaited, the sign-in button is busy and unclickable, and Cancel is the
  // only way out.
  signIn_.set_sensitive(!awaitingBrowser_);
  hint_.set_text(awaitingBrowser_ ? "Finish signing in in the browser window. You'll come right back here."
                                  : "Already use Brivanta on the web? Sign in with the same account.");
  cancel_.set_visible(awaitingBrowser_);
}

SetupPlaceholderView::SetupPlaceholderView(std::shared_ptr<AppModel> model)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 18), model_(std::move(model)) {
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  addStyle(title_, "bv-title-24");
  pack_start(title_, Gtk::PACK_SHRINK);
  done_.set_halign(Gtk::ALIGN_CENTER);
  pack_start(done_, Gtk::PACK_SHRINK);
  done_.signal_clicked().connect([this] { model_->completeMacSetup(); });
  show_all();
}

}  // namespace bv
