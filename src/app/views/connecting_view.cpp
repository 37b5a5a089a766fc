/*
 * Builds the connecting screen: the mark, a title, a card of three sign-in steps, a spinner with a
 * status line and progress bar, and a revealer with help for slow starts. The widgets are built
 * once, in the constructor. Every later change goes through render(), which rereads the app model
 * and the view model and rewrites the texts, visibility and progress. Coalesced model changes and
 * showMode both trigger it.
 */
#include "app/views/connecting_view.h"

#include "core/concurrency/main_thread.h"
#include "ui/app_style.h"
#include "ui/brand_buttons.h"

namespace bv {

ConnectingView::ConnectingView(std::shared_ptr<AppModel> model, MainQueue& queue, UrlOpening& urls,
                               ThemeAppearanceStore& theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 22),
      model_(std::move(model)),
      urls_(urls),
      viewModel_(ConnectingViewModel::create(queue)),
      mark_(theme, 88, true) {
  assertOnMainThread();
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);

  pack_start(mark_, Gtk::PACK_SHRINK);
  addStyle(title_, "bv-title-26");
  pack_start(title_, Gtk::PACK_SHRINK);
  buildSteps();
  buildStatus();
  buildSlowHelp();

  binding_.handle(tryAgain_.signal_clicked(), [this] { model_->retry(); });
  binding_.handle(openInBrowser_.signal_clicked(), [this] { urls_.open(model_->browserURL()); });
  // coalesce joins the sign-in step, load progress, keyring wait and the view model's slow
  // changes, so a change to any of them renders again.
  binding_.follow(coalesce([this] { render(); }, model_->signInStep, model_->loadProgress, model_->awaitingKeyring,
                           viewModel_->slowChanges()));
  // show_all runs before the first render, so render's own visibility choices for the step card
  // and retry button are applied after it.
  show_all();
  render();
}

// The sign-in's steps, each a mark and a title.
void ConnectingView::buildSteps() {
  addStyle(stepCard_, "bv-step-card");
  stepCard_.set_size_request(340, -1);
  stepCard_.set_halign(Gtk::ALIGN_CENTER);
  // Three rows are made up front; renderContent fills only as many as both the rows and the mode's
  // step list allow.
  for (int i = 0; i < 3; ++i) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    auto* mark = Gtk::manage(new Gtk::Label());
    auto* title = Gtk::manage(new Gtk::Label());
    title->set_xalign(0);
    row->pack_start(*mark, Gtk::PACK_SHRINK);
    row->pack_start(*title, Gtk::PACK_SHRINK);
    stepCard_.pack_start(*row, Gtk::PACK_SHRINK);
    stepRows_.emplace_back(mark, title);
  }
  pack_start(stepCard_, Gtk::PACK_SHRINK);
}

// What is happening now, and the page's loading progress.
void ConnectingView::buildStatus() {
  statusRow_.set_halign(Gtk::ALIGN_CENTER);
  spinner_.start();
  addStyle(status_, "bv-text-13pt");
  addStyle(status_, "bv-secondary");
  statusRow_.pack_start(spinner_, Gtk::PACK_SHRINK);
  statusRow_.pack_start(status_, Gtk::PACK_SHRINK);
  pack_start(statusRow_, Gtk::PACK_SHRINK);

  addStyle(progress_, "bv-progress");
  progress_.set_size_request(280, -1);
  progress_.set_halign(Gtk::ALIGN_CENTER);
  pack_start(progress_, Gtk::PACK_SHRINK);
}

// What to do when the start takes long, shown once it does.
void ConnectingView::buildSlowHelp() {
  addStyle(slowText_, "bv-text-13pt");
  addStyle(slowText_, "bv-secondary");
  slowText_.set_line_wrap(true);
  slowText_.set_max_width_chars(48);
  slowText_.set_justify(Gtk::JUSTIFY_CENTER);
  slowBox_.pack_start(slowText_, Gtk::PACK_SHRINK);
  slowButtons_.set_halign(Gtk::ALIGN_CENTER);
  addQuietButtonStyle(tryAgain_);
  // Shown by render(), not by a window's show_all().
  tryAgain_.set_no_show_all(true);
  addQuietButtonStyle(openInBrowser_);
  slowButtons_.pack_start(tryAgain_, Gtk::PACK_SHRINK);
  slowButtons_.pack_start(openInBrowser_, Gtk::PACK_SHRINK);
  slowBox_.pack_start(slowButtons_, Gtk::PACK_SHRINK);
  slowRevealer_.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_CROSSFADE);
  slowRevealer_.add(slowBox_);
  pack_start(slowRevealer_, Gtk::PACK_SHRINK);
}

void ConnectingView::showMode(ConnectingViewModel::Mode mode) {
  assertOnMainThread();
  viewModel_->show(mode);
  render();
}

void ConnectingView::leave() {
  assertOnMainThread();
  viewModel_->hide();
}

void ConnectingView::render() {
  binding_.render([this] { renderContent(); });
}

void ConnectingView::renderContent() {
  using Mode = ConnectingViewModel::Mode;
  const bool awaitingKeyring = model_->awaitingKeyring.get();
  // With no mode set yet, the screen shows the launching mode.
  const Mode mode = viewModel_->mode().value_or(Mode::launching);
  title_.set_text(ConnectingViewModel::title(mode));
  const auto steps = ConnectingViewModel::steps(mode, model_->signInStep.get());
  stepCard_.set_visible(!steps.empty());
  for (std::size_t i = 0; i < stepRows_.size() && i < steps.size(); ++i) {
    auto [mark, title] = stepRows_[i];
    // A step's state indexes both tables: value 0, 1 or 2 picks the empty, half or full circle and
    // the pending, active or done style.
    static constexpr const char* kMarks[] = {"○", "◐", "●"};
    static constexpr const char* kStyles[] = {"bv-step-pending", "bv-step-active", "bv-step-done"};
    const auto index = static_cast<std::size_t>(steps[i].state);
    mark->set_text(kMarks[index]);
    title->set_text(steps[i].title);
    // All three step styles are removed before one is added, since the same label can change state
    // between renders.
    for (const char* style : kStyles) title->get_style_context()->remove_class(style);
    addStyle(*title, kStyles[index]);
  }
  status_.set_text(ConnectingViewModel::statusLine(mode, awaitingKeyring));
  slowText_.set_text(ConnectingViewModel::slowText(model_->config().serverOrigin, awaitingKeyring));
  // The retry button shows only when offersRetry allows it for the keyring wait; its no-show-all
  // flag keeps show_all from overriding this.
  tryAgain_.set_visible(ConnectingViewModel::offersRetry(awaitingKeyring));
  progress_.set_fraction(ConnectingViewModel::progress(model_->loadProgress.get()));
  // The slow help fades in once the view model marks the start slow.
  slowRevealer_.set_reveal_child(viewModel_->slow());
}

}  // namespace bv
