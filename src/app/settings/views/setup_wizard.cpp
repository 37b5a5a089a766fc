/*
 * Shows the setup guide as a stack of pages, one per step, cross-fading from one to the next. The
 * constructor builds the step dots above a vertically scrolling stack, makes the model over the
 * session and runner, and redraws when idle on each model change. refresh either refills the
 * current page in place, when the step is the same but its facts or two flags changed, or adds a
 * new page, fades to it and drops older pages. fill picks the builder for the step. Each builder
 * asks a step function for that step's texts and buttons, and every button click goes back to the
 * model's perform. The Chrome card is made once from its factory and moved between pages rather
 * than rebuilt. setupWizardFactory wraps a wizard for the app and reports each step shown and the
 * guide's closing.
 */
#include "app/settings/views/setup_wizard.h"

#include <string>

#include "app/settings/views/onboarding_style.h"
#include "app/settings/views/step_row.h"
#include "core/text/number_text.h"
#include "ui/app_icon_mark.h"
#include "ui/app_style.h"
#include "ui/brand_buttons.h"
#include "ui/busy_spinner.h"
#include "ui/label.h"

namespace bv {

namespace {

// The cross-fade length between steps; refresh uses 0 instead when animations are turned off.
constexpr unsigned kStepFadeMilliseconds = 180;

// True only when the default settings exist and have animations disabled; with no settings object,
// motion is kept.
bool reduceMotion() {
  auto settings = Gtk::Settings::get_default();
  return settings && !settings->property_gtk_enable_animations().get_value();
}

std::vector<std::string_view> titles() { return {std::begin(kWizardTitles), std::end(kWizardTitles)}; }

// Wrapped (a workspace's slug or a server's message may be one long word)
// and centred.
LabelLayout centred(int maxChars = -1) { return {.fit = LabelFit::wrap, .centred = true, .maxWidthChars = maxChars}; }

// A managed, centred vertical box carrying the given class. A width above 0 becomes its minimum
// width, and -1 leaves it free.
Gtk::Box& card(const char* styleClass, int spacing, int width) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, spacing));
  addOnboardingClasses(*box, {styleClass});
  box->set_halign(Gtk::ALIGN_CENTER);
  if (width > 0) box->set_size_request(width, -1);
  return *box;
}

LabelLayout wrapped(int maxChars) { return {.fit = LabelFit::wrap, .maxWidthChars = maxChars}; }

// The symbol sits in a fixed 26-pixel column aligned to the top, so the titles of all guide rows
// start at one edge.
Gtk::Widget& guideRow(const WizardGuide& guide) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 14));
  auto* symbol = onboardingSymbol(guide.symbol, 18, {"bv-ob-tint"});
  symbol->set_size_request(26, -1);
  symbol->set_valign(Gtk::ALIGN_START);
  row->pack_start(*symbol, Gtk::PACK_SHRINK);
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 3));
  texts->pack_start(*makeLabel(guide.title, {"bv-ob-text-14", "bv-ob-strong"}, wrapped(52)), Gtk::PACK_SHRINK);
  texts->pack_start(*makeLabel(guide.text, {"bv-ob-text-13", "bv-secondary"}, wrapped(52)), Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  return *row;
}

// Unlike other cards, a scope fills its cell, so the homogeneous scopes row in fillChoose gives
// each one the same width.
Gtk::Widget& scopeCard(const WizardScope& scope) {
  auto& box = card("bv-ob-scope", 10, -1);
  box.set_halign(Gtk::ALIGN_FILL);
  box.pack_start(*makeLabel(scope.title, {"bv-ob-text-12", "bv-ob-strong", "bv-secondary"}, wrapped(30)),
                 Gtk::PACK_SHRINK);
  for (const auto& item : scope.items) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    // A positive scope marks its items with a sage checkmark, any other with a rust cross.
    auto* icon =
        onboardingSymbol(scope.positive ? "checkmark" : "xmark", 11, {scope.positive ? "bv-ob-sage" : "bv-ob-rust"});
    icon->set_valign(Gtk::ALIGN_START);
    icon->set_margin_top(3);
    row->pack_start(*icon, Gtk::PACK_SHRINK);
    row->pack_start(*makeLabel(item, {"bv-ob-text-13"}, wrapped(28)), Gtk::PACK_EXPAND_WIDGET);
    box.pack_start(*row, Gtk::PACK_SHRINK);
  }
  return box;
}

// The spinner is started at once and turns for as long as its page is shown.
Gtk::Widget& busyLine(const std::string& text) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  row->set_halign(Gtk::ALIGN_CENTER);
  auto* spinner = Gtk::manage(new BusySpinner());
  spinner->start();
  row->pack_start(*spinner, Gtk::PACK_SHRINK);
  row->pack_start(*makeLabel(text, {"bv-ob-busy"}, {.centred = true}), Gtk::PACK_SHRINK);
  return *row;
}

}  // namespace

// dots_ is made with kWizardStepCount dots, the first one current, titled from kWizardTitles.
SetupWizard::SetupWizard(std::shared_ptr<WizardSession> session, std::shared_ptr<WizardRunner> runner, MainQueue& queue,
                         ThemeAppearanceStore& theme, ChromeSetupCardFactory makeChromeSetupCard)
    : BrandBackdrop(theme),
      session_(std::move(session)),
      runner_(std::move(runner)),
      theme_(theme),
      makeChromeSetupCard_(std::move(makeChromeSetupCard)),
      model_(std::make_unique<SetupWizardModel>(*session_, *runner_, queue)),
      dots_(theme, kWizardStepCount, 0, titles()) {
  installAppStyle();
  column_.set_margin_start(40);
  column_.set_margin_end(40);
  column_.set_margin_bottom(20);
  dots_.set_margin_top(28);
  column_.pack_start(dots_, Gtk::PACK_SHRINK);
  // Never scrolls sideways: wide content has to wrap within the column.
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  addOnboardingClasses(scroll_, {"bv-ob-scroll"});
  pages_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  // Sized by the step shown, so a short step sits in the middle.
  pages_.set_homogeneous(false);
  pages_.set_valign(Gtk::ALIGN_CENTER);
  pages_.set_halign(Gtk::ALIGN_CENTER);
  pages_.set_margin_top(20);
  pages_.set_margin_bottom(20);
  scroll_.add(pages_);
  column_.pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);
  add(column_);
  show_all();
  // A button's own click may change what the page shows, and the page is rebuilt.
  binding_.follow(
      model_->contentChanges(), [this](const auto&) { refresh(); }, ViewBinding::Redraw::whenIdle);
}

// The model is reset before any member goes, so its timer and subscriptions cannot call refresh
// while the pages are torn down.
SetupWizard::~SetupWizard() {
  // The model's timer and subscriptions end before the page goes.
  model_.reset();
  // The Chrome card is taken out of whichever page holds it, as refresh does, before the pages are
  // destroyed.
  if (chromeCard_ && chromeCard_->get_parent()) chromeCard_->get_parent()->remove(*chromeCard_);
}

// Redraws for the model's current step. A content change on the same step refills the page in
// place; a new step builds a new page and fades to it.
void SetupWizard::refresh() {
  const int step = model_->step();
  const WizardFacts facts = model_->facts();
  const WizardFlags flags = model_->flags();
  const WizardStep shown = wizardStep(step);
  dots_.setCurrent(step);
  bool newStep = false;
  // Only the openingWorkspace and slow flags count toward a redraw here; the other flags are still
  // stored below.
  if (step == pageStep_ && page_) {
    // The Chrome step has nothing that changes, and its card keeps what the user typed.
    const bool same =
        pageFacts_ == facts && pageFlags_.openingWorkspace == flags.openingWorkspace && pageFlags_.slow == flags.slow;
    if (same || shown == WizardStep::chrome) return;
    // The card is detached first so it is not among the children dropped from the page, and
    // fillChrome can pack it again.
    if (chromeCard_ && chromeCard_->get_parent()) chromeCard_->get_parent()->remove(*chromeCard_);
    for (auto* child : page_->get_children()) page_->remove(*child);
    fill(*page_, shown, facts, flags);
  } else {
    // The page before the last has finished fading by now.
    for (auto* child : pages_.get_children()) {
      // The current page stays so the cross-fade has something to fade from.
      if (child != page_) pages_.remove(*child);
    }
    if (chromeCard_ && chromeCard_->get_parent()) chromeCard_->get_parent()->remove(*chromeCard_);
    auto* page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, shown == WizardStep::chrome ? 16 : 18));
    // Room for the primary button's shadow inside the page.
    page->set_margin_bottom(16);
    fill(*page, shown, facts, flags);
    // Each page is named "step-" plus its number, for example "step-3".
    pages_.add(*page, "step-" + text::decimal(step));
    page->show_all();
    // The duration is set before the switch so this transition uses it.
    pages_.set_transition_duration(reduceMotion() ? 0 : kStepFadeMilliseconds);
    pages_.set_visible_child(*page);
    page_ = page;
    pageStep_ = step;
    newStep = true;
  }
  page_->show_all();
  pageFacts_ = facts;
  pageFlags_ = flags;
  // The signal fires only for a new step, and after page_ and pageStep_ are updated, so listeners
  // find the new page in place.
  if (newStep) stepShown_.emit(step);
}

void SetupWizard::fill(Gtk::Box& page, WizardStep step, const WizardFacts& facts, const WizardFlags& flags) {
  switch (step) {
    case WizardStep::intro: fillIntro(page, flags); break;
    case WizardStep::choose: fillChoose(page, facts, flags); break;
    case WizardStep::progress: fillProgress(page, facts, flags); break;
    case WizardStep::chrome: fillChrome(page); break;
    case WizardStep::done: fillDone(page, facts, flags); break;
  }
}

// A primary spec makes a BrandButton that can show busy; any other spec makes a QuietButton. The
// spec's action is copied into the click handler, which hands it to the model.
Gtk::Button& SetupWizard::button(const WizardButton& spec) {
  Gtk::Button* made = nullptr;
  if (spec.primary) {
    auto* brand = Gtk::manage(new BrandButton(spec.label));
    brand->setBusy(spec.busy);
    made = brand;
  } else {
    made = Gtk::manage(new QuietButton(spec.label));
  }
  made->set_halign(Gtk::ALIGN_CENTER);
  made->set_sensitive(spec.enabled);
  made->get_accessible()->set_name(spec.label);
  made->signal_clicked().connect([this, action = spec.action] { model_->perform(action); });
  return *made;
}

Gtk::Box& SetupWizard::buttonRow(const std::vector<WizardButton>& specs) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  row->set_halign(Gtk::ALIGN_CENTER);
  for (const auto& spec : specs) row->pack_start(button(spec), Gtk::PACK_SHRINK);
  return *row;
}

void SetupWizard::fillIntro(Gtk::Box& page, const WizardFlags& flags) {
  const IntroStep step = introStep(flags);
  auto* mark = Gtk::manage(new AppIconMark(theme_, 88, false));
  mark->set_halign(Gtk::ALIGN_CENTER);
  page.pack_start(*mark, Gtk::PACK_SHRINK);
  page.pack_start(*makeLabel(IntroStep::title, {"bv-ob-title-30"}, centred()), Gtk::PACK_SHRINK);
  page.pack_start(*makeLabel(IntroStep::subtitle, {"bv-ob-text-14", "bv-secondary"}, centred(60)), Gtk::PACK_SHRINK);
  auto& guides = card("bv-ob-card", 14, -1);
  for (const auto& guide : kWizardGuides) guides.pack_start(guideRow(guide), Gtk::PACK_SHRINK);
  page.pack_start(guides, Gtk::PACK_SHRINK);
  page.pack_start(button(step.getStarted), Gtk::PACK_SHRINK);
  page.pack_start(button(step.skip), Gtk::PACK_SHRINK);
}

// The step line depends on facts and flags, while the scope cards come from wizardScopes.
void SetupWizard::fillChoose(Gtk::Box& page, const WizardFacts& facts, const WizardFlags& flags) {
  const ChooseStep step = chooseStep(facts, flags);
  page.pack_start(*onboardingSymbol("laptopcomputer.and.arrow.down", 44, {"bv-ob-tint"}), Gtk::PACK_SHRINK);
  page.pack_start(*makeLabel(ChooseStep::title, {"bv-ob-title-28"}, centred()), Gtk::PACK_SHRINK);
  page.pack_start(*makeLabel(step.line, {"bv-ob-text-14", "bv-secondary"}, centred(60)), Gtk::PACK_SHRINK);
  auto* scopes = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 14));
  scopes->set_homogeneous(true);
  for (const auto& scope : wizardScopes()) scopes->pack_start(scopeCard(scope), Gtk::PACK_EXPAND_WIDGET);
  page.pack_start(*scopes, Gtk::PACK_SHRINK);
  page.pack_start(button(step.main), Gtk::PACK_SHRINK);
  page.pack_start(buttonRow(step.row), Gtk::PACK_SHRINK);
}

void SetupWizard::fillProgress(Gtk::Box& page, const WizardFacts& facts, const WizardFlags& flags) {
  const ProgressStep step = progressStep(facts, flags);
  // The mark's breathing follows step.breathing.
  auto* mark = Gtk::manage(new AppIconMark(theme_, 80, step.breathing));
  mark->set_halign(Gtk::ALIGN_CENTER);
  page.pack_start(*mark, Gtk::PACK_SHRINK);
  auto& title = *makeLabel(step.title, {"bv-ob-title-28"}, centred());
  // The title is marked as a heading so screen readers can jump to it.
  title.get_accessible()->set_role(Atk::ROLE_HEADING);
  page.pack_start(title, Gtk::PACK_SHRINK);
  auto& rows = card("bv-ob-rows", 12, 440);
  for (const auto& row : step.rows) rows.pack_start(*Gtk::manage(new StepRow(row.title, row.state, row.detail)));
  page.pack_start(rows, Gtk::PACK_SHRINK);
  // The optional parts come in a fixed order: failure, note, busy line, single buttons, then the
  // button row.
  if (step.failure) {
    page.pack_start(*makeLabel(*step.failure, {"bv-ob-text-13", "bv-ob-rust"}, centred(60)), Gtk::PACK_SHRINK);
  }
  if (step.note) {
    page.pack_start(*makeLabel(*step.note, {"bv-ob-text-13", "bv-secondary"}, centred(60)), Gtk::PACK_SHRINK);
  }
  if (step.busyLine) page.pack_start(busyLine(*step.busyLine), Gtk::PACK_SHRINK);
  for (const auto& spec : step.buttons) page.pack_start(button(spec), Gtk::PACK_SHRINK);
  if (!step.row.empty()) page.pack_start(buttonRow(step.row), Gtk::PACK_SHRINK);
}

void SetupWizard::fillChrome(Gtk::Box& page) {
  const ChromeStep step = chromeStep();
  page.pack_start(*onboardingSymbol("puzzlepiece.extension", 40, {"bv-ob-tint"}), Gtk::PACK_SHRINK);
  page.pack_start(*makeLabel(ChromeStep::title, {"bv-ob-title-28"}, centred()), Gtk::PACK_SHRINK);
  page.pack_start(*makeLabel(ChromeStep::text, {"bv-ob-text-13-5", "bv-secondary"}, centred(54)), Gtk::PACK_SHRINK);
  // The card is made only once, and only if a factory was given; later fills reuse the same
  // widget, so what the user typed is kept.
  if (!chromeCard_ && makeChromeSetupCard_) chromeCard_ = makeChromeSetupCard_();
  if (chromeCard_) page.pack_start(*chromeCard_, Gtk::PACK_SHRINK);
  page.pack_start(button(step.next), Gtk::PACK_SHRINK);
}

void SetupWizard::fillDone(Gtk::Box& page, const WizardFacts& facts, const WizardFlags& flags) {
  const DoneStep step = doneStep(facts, flags);
  page.pack_start(*onboardingSymbol("checkmark.seal.fill", 54, {"bv-ob-sage"}), Gtk::PACK_SHRINK);
  page.pack_start(*makeLabel(DoneStep::title, {"bv-ob-title-30"}, centred()), Gtk::PACK_SHRINK);
  auto& tips = card("bv-ob-card", 12, 420);
  for (const auto& tip : step.tips) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    row->pack_start(*onboardingSymbol(tip.symbol, 13, {}), Gtk::PACK_SHRINK);
    row->pack_start(*makeLabel(tip.text, {"bv-ob-text-13"}, wrapped(50)), Gtk::PACK_EXPAND_WIDGET);
    tips.pack_start(*row, Gtk::PACK_SHRINK);
  }
  page.pack_start(tips, Gtk::PACK_SHRINK);
  page.pack_start(button(step.open), Gtk::PACK_SHRINK);
}

SetupWizardFactory setupWizardFactory(std::shared_ptr<AppModel> model, std::shared_ptr<RunnerController> runner,
                                      MainQueue& queue, ThemeAppearanceStore& theme,
                                      ChromeSetupCardFactory makeChromeSetupCard,
                                      std::function<void(const std::string&)> stateChanged) {
  // queue and theme are captured by reference, so they must outlive every call of the returned
  // factory.
  return [model = std::move(model), runner = std::move(runner), &queue, &theme,
          makeChromeSetupCard = std::move(makeChromeSetupCard),
          stateChanged = std::move(stateChanged)]() -> std::unique_ptr<Gtk::Widget> {
    auto guide = std::make_unique<SetupWizard>(std::make_shared<AppModelWizardSession>(model),
                                               std::make_shared<ControllerWizardRunner>(runner), queue, theme,
                                               makeChromeSetupCard);
    if (stateChanged) {
      // A step is told in the first frame that draws it on screen, so what
      // hears it (a person, a test's click) finds its buttons in place.
      const auto stepShown = [stateChanged, widget = guide.get()](int step) {
        widget->add_tick_callback([stateChanged, widget, step](const Glib::RefPtr<Gdk::FrameClock>&) {
          if (!widget->get_mapped()) return true;
          stateChanged("guide step " + text::decimal(step));
          return false;
        });
      };
      // The step current at creation is reported directly, since the connection below only hears
      // steps shown later.
      stepShown(guide->model().step());
      guide->signalStepShown().connect(stepShown);
      // Unmapping the guide reports "guide closed" every time it leaves the screen.
      guide->signal_unmap().connect([stateChanged] { stateChanged("guide closed"); });
    }
    return guide;
  };
}

}  // namespace bv
