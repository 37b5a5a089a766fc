/*
 * Tracks whether the desktop prefers dark. It takes the portal's answer when there is one, else
 * the toolkit's start-up flag or a theme name ending in dark. Every change of input goes through
 * update, which calls changed_ only when prefersDark() flips.
 */
#include "ui/desktop_color_scheme.h"

#include <string>
#include <utility>

#include "core/concurrency/main_thread.h"
#include "core/text/case.h"

namespace bv {

namespace {

bool themeIsDark(const Glib::RefPtr<Gtk::Settings>& settings) {
  const std::string theme = text::lowercased(settings->property_gtk_theme_name().get_value().raw());
  // The name is lowercased first, so a name ending in "-Dark" or ":DARK" counts.
  return theme.ends_with("-dark") || theme.ends_with(":dark");
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(ColorSchemePortal& portal, std::function<void(bool)> changed)
    : portal_(portal), changed_(std::move(changed)) {
  assertOnMainThread();
  if (auto settings = Gtk::Settings::get_default()) {
    // Read before the app sets the flag itself: this is the desktop's.
    desktopPreferDarkFlag_ = settings->property_gtk_application_prefer_dark_theme().get_value();
    toolkitPrefersDark_ = desktopPreferDarkFlag_ || themeIsDark(settings);
    themeName_ = settings->property_gtk_theme_name().signal_changed().connect([this, settings] {
      // Uses the flag saved at construction, not the current setting.
      const bool dark = desktopPreferDarkFlag_ || themeIsDark(settings);
      update([this, dark] { toolkitPrefersDark_ = dark; });
    });
  }
  portal_.follow(
      [this](std::optional<bool> preference) { update([this, preference] { portalPrefersDark_ = preference; }); });
}

DesktopColorScheme::~DesktopColorScheme() {
  // An empty callback replaces the one that captures this.
  portal_.follow({});
  themeName_.disconnect();
}

// Any portal value, even false, overrides the toolkit: a portal false with a dark theme gives
// light.
bool DesktopColorScheme::prefersDark() const { return portalPrefersDark_.value_or(toolkitPrefersDark_); }

void DesktopColorScheme::update(const std::function<void()>& change) {
  const bool before = prefersDark();
  change();
  if (prefersDark() != before && changed_) changed_(prefersDark());
}

}  // namespace bv
