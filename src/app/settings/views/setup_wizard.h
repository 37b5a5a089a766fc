#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/settings/onboarding/setup_wizard_model.h"
#include "app/settings/views/step_dots.h"
#include "core/concurrency/main_queue.h"
#include "theme/theme_appearance_store.h"
#include "ui/brand_backdrop.h"
#include "ui/view_binding.h"

namespace bv {

// Makes the Chrome connection card of the guide's Chrome step; empty: the
// step shows its texts without a card.
using ChromeSetupCardFactory = std::function<std::unique_ptr<Gtk::Widget>()>;

// The five-step guide that sets this computer up for a workspace after
// sign-in: what runs here, pairing, its progress, Chrome, and the hand-over
// to the workspace. Made fresh each time the main window shows it. Main
// thread.
class SetupWizard final : public BrandBackdrop {
 public:
  SetupWizard(std::shared_ptr<WizardSession> session, std::shared_ptr<WizardRunner> runner, MainQueue& queue,
              ThemeAppearanceStore& theme, ChromeSetupCardFactory makeChromeSetupCard);
  ~SetupWizard() override;

  SetupWizardModel& model() { return *model_; }
  StepDots& dots() { return dots_; }
  // The step content on screen (the page of the current step).
  Gtk::Widget* page() const { return page_; }
  // Emitted once the page of a newly shown step is on screen, with its step.
  sigc::signal<void(int)>& signalStepShown() { return stepShown_; }

 private:
  // Brings the page up to the model.
  void refresh();
  void fill(Gtk::Box& page, WizardStep step, const WizardFacts& facts, const WizardFlags& flags);
  void fillIntro(Gtk::Box& page, const WizardFlags& flags);
  void fillChoose(Gtk::Box& page, const WizardFacts& facts, const WizardFlags& flags);
  void fillProgress(Gtk::Box& page, const WizardFacts& facts, const WizardFlags& flags);
  void fillChrome(Gtk::Box& page);
  void fillDone(Gtk::Box& page, const WizardFacts& facts, const WizardFlags& flags);
  Gtk::Button& button(const WizardButton& spec);
  Gtk::Box& buttonRow(const std::vector<WizardButton>& specs);

  std::shared_ptr<WizardSession> session_;
  std::shared_ptr<WizardRunner> runner_;
  ThemeAppearanceStore& theme_;
  ChromeSetupCardFactory makeChromeSetupCard_;
  std::unique_ptr<Gtk::Widget> chromeCard_;
  std::unique_ptr<SetupWizardModel> model_;

  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  StepDots dots_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Stack pages_;
  Gtk::Box* page_ = nullptr;
  int pageStep_ = -1;
  std::optional<WizardFacts> pageFacts_;
  WizardFlags pageFlags_;
  sigc::signal<void(int)> stepShown_;
  ViewBinding binding_;
};

// What the main window calls each time it starts to show the guide: a
// fresh guide over the app model and the runner controller. `stateChanged`,
// when set, hears "guide step <n>" in the first frame that draws each step
// and "guide closed" when the guide leaves the screen.
using SetupWizardFactory = std::function<std::unique_ptr<Gtk::Widget>()>;
SetupWizardFactory setupWizardFactory(std::shared_ptr<AppModel> model, std::shared_ptr<RunnerController> runner,
                                      MainQueue& queue, ThemeAppearanceStore& theme,
                                      ChromeSetupCardFactory makeChromeSetupCard,
                                      std::function<void(const std::string&)> stateChanged = {});

}  // namespace bv
