/*
 * Builds the welcome screen as one centred column inside a scroller that scrolls only vertically:
 * the brand mark and titles, a notice line, the sign-in button with its hint and cancel, then a
 * row of feature columns and a footer. The constructor builds these parts in that order and then
 * follows the model's browser wait, sign-out state and keyring. Each change, and each new notice
 * from showNotice, reruns render. render folds these inputs into content_ with welcomeContent, and
 * renderContent writes content_ onto the widgets through the binding.
 */
#include "app/settings/views/welcome_view.h"

#include "app/settings/views/onboarding_style.h"
#include "core/concurrency/main_thread.h"
#include "ui/app_style.h"
#include "ui/label.h"

namespace bv {

namespace {

// A part of the column with `above` pixels of space over it.
void addPart(Gtk::Box& column, Gtk::Widget& part, int above) {
  // The space is set as the part's top margin, so any top margin the part already had is replaced.
  part.set_margin_top(above);
  column.pack_start(part, Gtk::PACK_SHRINK);
}

Gtk::Widget& featureColumn(const WelcomeFeature& feature) {
  // Managed widget: the container it is packed into frees it, so the caller must pack the returned
  // column.
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  auto* symbol = onboardingSymbol(feature.symbol, 18, {"bv-ob-tint"});
  symbol->set_halign(Gtk::ALIGN_START);
  column->pack_start(*symbol, Gtk::PACK_SHRINK);
  // The title and the text both wrap at about 24 characters, which keeps the feature columns
  // narrow.
  constexpr LabelLayout kFeatureText{.fit = LabelFit::wrap, .maxWidthChars = 24};
  column->pack_start(*makeLabel(feature.title, {"bv-ob-text-13", "bv-ob-strong"}, kFeatureText), Gtk::PACK_SHRINK);
  column->pack_start(*makeLabel(feature.text, {"bv-ob-text-12", "bv-secondary"}, kFeatureText), Gtk::PACK_SHRINK);
  return *column;
}

}  // namespace

WelcomeView::WelcomeView(std::shared_ptr<AppModel> model, ThemeAppearanceStore& theme)
    : BrandBackdrop(theme), model_(std::move(model)), mark_(theme, 104, false) {
  assertOnMainThread();
  installAppStyle();
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  addOnboardingClasses(scroll_, {"bv-ob-scroll"});
  column_.set_halign(Gtk::ALIGN_CENTER);
  column_.set_valign(Gtk::ALIGN_CENTER);
  column_.set_margin_start(40);
  column_.set_margin_end(40);
  column_.set_margin_top(24);
  column_.set_margin_bottom(24);
  buildTitle();
  buildNotice();
  buildSignIn();
  buildFeatures();
  scroll_.add(column_);
  add(scroll_);
  show_all();
  // Only the browser wait is copied into a field; render reads the sign-out state and the keyring
  // from the model directly.
  binding_.follow(model_->awaitingBrowser, [this](bool awaiting) {
    awaitingBrowser_ = awaiting;
    render();
  });
  binding_.follow(model_->signOutState, [this](const SignOutState&) { render(); });
  binding_.follow(model_->keyring, [this](KeyringState) { render(); });
}

void WelcomeView::buildTitle() {
  mark_.set_halign(Gtk::ALIGN_CENTER);
  addPart(column_, mark_, 0);
  addPart(column_, *makeLabel(WelcomeTexts::wordmark, {"bv-ob-wordmark"}, {.centred = true}), 26);
  addPart(column_, *makeLabel(WelcomeTexts::title, {"bv-ob-hero"}, {.centred = true}), 10);
  addPart(column_,
          *makeLabel(WelcomeTexts::subtitle, {"bv-ob-text-15", "bv-secondary"},
                     {.fit = LabelFit::wrap, .centred = true, .maxWidthChars = 54}),
          14);
}

void WelcomeView::buildNotice() {
  addOnboardingClasses(noticeBox_, {"bv-ob-notice"});
  noticeBox_.set_halign(Gtk::ALIGN_CENTER);
  noticeBox_.pack_start(*onboardingSymbol("exclamationmark.circle.fill", 13, {"bv-ob-rust"}), Gtk::PACK_SHRINK);
  noticeText_.set_use_markup(false);
  noticeText_.set_line_wrap(true);
  noticeText_.set_max_width_chars(60);
  noticeBox_.pack_start(noticeText_, Gtk::PACK_SHRINK);
  addPart(column_, noticeBox_, 20);
}

void WelcomeView::buildSignIn() {
  signIn_.set_halign(Gtk::ALIGN_CENTER);
  signIn_.set_can_default(true);
  addPart(column_, signIn_, 30);
  addOnboardingClasses(hint_, {"bv-ob-text-12", "bv-secondary"});
  hint_.set_line_wrap(true);
  addPart(column_, hint_, 12);
  cancel_.set_label(std::string(WelcomeTexts::cancel));
  cancel_.set_halign(Gtk::ALIGN_CENTER);
  addPart(column_, cancel_, 4);
  binding_.handle(signIn_.signal_clicked(), [this] {
    // The click reads content_ rather than the button's sensitivity, so a click that arrives while
    // the content is disabled does nothing.
    if (!content_.buttonEnabled) return;
    // While sign-out is held up by a locked keyring, the same button unlocks the keyring instead
    // of opening the browser.
    if (keyringWaits()) {
      model_->unlockKeyring();
    } else {
      model_->beginBrowserSignIn();
    }
  });
  binding_.handle(cancel_.signal_clicked(), [this] { model_->cancelBrowserSignIn(); });
}

void WelcomeView::buildFeatures() {
  auto* features = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 28));
  features->set_homogeneous(true);
  features->set_halign(Gtk::ALIGN_CENTER);
  // No width of its own: the columns wrap their texts to fit the window's
  // narrowest width, which the screen over the workspace cannot widen.
  for (const auto& feature : kWelcomeFeatures) features->pack_start(featureColumn(feature), Gtk::PACK_EXPAND_WIDGET);
  addPart(column_, *features, 44);
  auto* footer = makeLabel(WelcomeTexts::footer, {"bv-ob-text-11", "bv-ob-tertiary"}, {.centred = true});
  footer->set_margin_bottom(18);
  addPart(column_, *footer, 26);
}

void WelcomeView::showNotice(const std::optional<std::string>& notice) {
  assertOnMainThread();
  notice_ = notice;
  render();
}

void WelcomeView::takeDefault() {
  assertOnMainThread();
  auto* top = signIn_.get_toplevel();
  // grab_default needs the button to sit in a real toplevel window and to be sensitive, so the
  // call is skipped before the view is placed in a window or while the button is disabled.
  if (top && top->get_is_toplevel() && signIn_.get_sensitive()) signIn_.grab_default();
}

bool WelcomeView::keyringWaits() const { return model_->signOutState.get().kind == SignOutState::Kind::keyringLocked; }

void WelcomeView::render() {
  WelcomeKeyring keyring = WelcomeKeyring::open;
  if (keyringWaits()) {
    // The keyring's state matters only while sign-out is waiting on it; any state other than
    // locked is shown as unlocking.
    keyring = model_->keyring.get() == KeyringState::locked ? WelcomeKeyring::locked : WelcomeKeyring::unlocking;
  }
  content_ = welcomeContent(awaitingBrowser_, notice_, keyring);
  binding_.render([this] { renderContent(); });
}

void WelcomeView::renderContent() {
  // The arrow is appended to the label, so a label "X" with buttonArrow set shows "X ↗".
  signIn_.setLabel(content_.buttonLabel + (content_.buttonArrow ? " ↗" : ""));
  signIn_.setBusy(content_.buttonBusy);
  signIn_.set_sensitive(content_.buttonEnabled);
  signIn_.get_accessible()->set_name(content_.buttonAccessibleLabel);
  hint_.set_text(content_.hint);
  cancel_.set_visible(content_.showCancel);
  // With no notice the text is cleared and the whole notice box is hidden, so no empty notice row
  // appears.
  noticeText_.set_text(content_.notice.value_or(""));
  noticeBox_.set_visible(content_.notice.has_value());
  // Back from the browser: Return signs in again, but only on this screen.
  if (content_.buttonEnabled && get_mapped()) takeDefault();
}

}  // namespace bv
