#pragma once

#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>

#include "app/settings/capabilities/mac_capabilities_section_model.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// The Mac capabilities section of the settings window: one switch per
// capability, then the allowed shortcuts while Shortcuts is on and the
// shared calendars while Calendar is on. The calendars are asked again each
// time the window becomes active.
class MacCapabilitiesSection : public Gtk::Box {
 public:
  explicit MacCapabilitiesSection(std::shared_ptr<MacCapabilitiesSectionModel> model);
  ~MacCapabilitiesSection() override;

  Gtk::Switch& capabilitySwitch(MacCapability capability) { return *switches_.at(capability); }
  // The field of the allowed shortcuts (absent while that section is hidden).
  Gtk::Entry* shortcutNameField();

 private:
  class Shortcuts;
  class Calendars;

  void renderContent(const MacCapabilitiesContent& content);
  void followWindow();

  std::shared_ptr<MacCapabilitiesSectionModel> model_;
  std::map<MacCapability, Gtk::Switch*> switches_;
  std::unique_ptr<Shortcuts> shortcuts_;
  std::unique_ptr<Calendars> calendars_;
  sigc::connection windowActive_;
  ViewBinding binding_;
};

// The section over the app's capability store and calendar service;
// `listShortcuts` is the "mac_" executor's listing of installed shortcuts.
std::unique_ptr<Gtk::Widget> makeMacCapabilitiesSection(MacCapabilitiesSectionModel::Parts parts);

}  // namespace bv
