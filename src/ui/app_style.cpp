/*
 * Installs the app's single component style sheet on the default screen, once per process.
 * installAppStyle prepends the light state-colour definitions to kStyleSheet and loads the result
 * into one CSS provider. That provider is added for the whole screen at application priority, so
 * every window on that screen, whether it exists now or is made later, uses it. Before loading the
 * sheet, it makes hidden labels answer accessibility clients. addStyle is the helper that puts one
 * of the sheet's classes on a widget.
 */
#include "ui/app_style.h"

#include <string>

#include "core/concurrency/main_thread.h"
#include "theme/theme_css.h"
#include "ui/hidden_label_extents.h"

namespace bv {

namespace {

// The sheet defines defaults for only three brand colours: bv_tint, bv_rust and bv_sage. It uses
// @bv_error_color, @bv_warning_color and @bv_success_color without defining them, so it is only
// loaded with stateColorDefinitions in front of it. Its other names, @theme_fg_color,
// @theme_base_color, @theme_bg_color and @theme_selected_bg_color, are the toolkit theme's named
// colours. Rules of equal specificity that come later in the sheet win, which is why the state
// classes follow .bv-secondary.
constexpr const char* kStyleSheet = R"css(
/* The defaults; the theme's sheet, above this one, sets the live ones (the
   state colours' defaults are the light look's, put before this sheet). */
@define-color bv_tint rgb(200, 112, 79);
@define-color bv_rust rgb(154, 75, 46);
@define-color bv_sage rgb(120, 129, 111);

/* The roles of text every view shares, one class each: notices
   (NoticeLabel), secondary text, captions and the smaller caption2, and the
   states. A view's own sizes stay with its own classes. The states come
   last: a line that is also secondary still shows its state's colour. */
.bv-notice { font-size: 12px; }
.bv-secondary { color: alpha(currentColor, 0.6); }
.bv-caption { font-size: smaller; }
.bv-caption2 { font-size: x-small; }
.bv-error { color: @bv_error_color; }
.bv-warning { color: @bv_warning_color; }
.bv-success { color: @bv_success_color; }

/* The shell's screens. */
.bv-title-26 { font-size: 26pt; font-weight: bold; }
.bv-title-24 { font-size: 24pt; font-weight: bold; }
.bv-text-13pt { font-size: 13pt; }
.bv-text-14pt { font-size: 14pt; }
.bv-step-card {
  border-radius: 16px;
  border: 1px solid alpha(@theme_fg_color, 0.08);
  background-color: alpha(@theme_base_color, 0.55);
  padding: 18px;
}
.bv-step-done { opacity: 1; }
.bv-step-active { font-weight: bold; }
.bv-step-pending { opacity: 0.5; }
.bv-progress progress { background-color: @bv_tint; border-color: @bv_tint; }
.bv-placeholder { opacity: 0.5; }
.bv-pairing-bar {
  padding: 8px 16px;
  border-bottom: 1px solid alpha(@theme_fg_color, 0.08);
  background-color: @theme_base_color;
}

/* Settings and onboarding. */
/* The settings window's form. */
.bv-settings-header { font-weight: bold; }
.bv-settings-group { border: 1px solid alpha(currentColor, 0.15); border-radius: 8px; padding: 6px 10px; }
/* The parts of its sections. */
.bv-section-header { font-weight: bold; }
.bv-section-badge { font-size: 10px; padding: 1px 5px; border-radius: 8px; background-color: alpha(currentColor, 0.15); }
/* The welcome screen and the setup guide. */
.bv-ob-wordmark { font-size: 12px; font-weight: 600; letter-spacing: 3px; color: @bv_tint; }
.bv-ob-hero { font-size: 40px; font-weight: bold; letter-spacing: -0.6px; }
.bv-ob-title-30 { font-size: 30px; font-weight: bold; }
.bv-ob-title-28 { font-size: 28px; font-weight: bold; }
.bv-ob-text-15 { font-size: 15px; }
.bv-ob-text-14 { font-size: 14px; }
.bv-ob-text-13 { font-size: 13px; }
.bv-ob-text-13-5 { font-size: 13.5px; }
.bv-ob-text-12 { font-size: 12px; }
.bv-ob-text-11 { font-size: 11px; }
.bv-ob-strong { font-weight: 600; }
.bv-ob-tertiary { color: alpha(@theme_fg_color, 0.42); }
.bv-ob-tint { color: @bv_tint; }
.bv-ob-rust { color: @bv_rust; }
.bv-ob-sage { color: @bv_sage; }
.bv-ob-notice { font-size: 13px; color: @bv_rust; background-color: alpha(@bv_tint, 0.12);
  border-radius: 9999px; padding: 8px 14px; }
.bv-ob-card { background-color: alpha(@theme_base_color, 0.55); border-radius: 18px; padding: 20px; }
.bv-ob-scope { background-color: alpha(@theme_base_color, 0.55); border-radius: 16px; padding: 18px; }
.bv-ob-rows { background-color: alpha(@theme_base_color, 0.6); border-radius: 18px; padding: 20px;
  border: 1px solid alpha(@theme_fg_color, 0.08); }
.bv-ob-busy { font-size: 13px; color: alpha(@theme_fg_color, 0.62); }
.bv-ob-dot-title { font-size: 10px; color: alpha(@theme_fg_color, 0.62); }
.bv-ob-dot-title.bv-ob-current { font-weight: 600; color: @theme_fg_color; }
scrolledwindow.bv-ob-scroll, scrolledwindow.bv-ob-scroll viewport { background: none; border: none; }

/* Evidence and the capture bridge. */
.bv-chip { border-radius: 999px; padding: 1px 6px; background-color: alpha(currentColor, 0.1); font-size: 0.8em; }
.bv-editor { border-radius: 8px; border: 1px solid alpha(currentColor, 0.2); padding: 8px; }
.bv-drop-target { border: 2px solid @theme_selected_bg_color; }
.bv-capture-headline { font-weight: bold; font-size: 1.1em; }
.bv-capture-step-title { font-weight: 600; font-size: 13px; }
.bv-capture-mono { font-family: monospace; font-size: 12px; }
.bv-capture-badge {
  border-radius: 999px;
  padding: 2px 6px;
  background-color: alpha(currentColor, 0.12);
  font-family: monospace;
  font-size: 0.75em;
  opacity: 0.8;
}
.bv-capture-card {
  border-radius: 18px;
  padding: 18px;
  border: 1px solid alpha(currentColor, 0.08);
  background-color: alpha(@theme_bg_color, 0.6);
}

/* The computer-use HUD. */
.bv-hud-armed { font-weight: 600; }
.bv-hud-observed { font-weight: 500; }
.bv-hud-summary {
  padding: 6px;
  border-radius: 6px;
  background-color: alpha(@theme_fg_color, 0.08);
}
.bv-hud button { font-size: smaller; padding: 3px 8px; min-height: 0; }
.bv-hud combobox button { padding: 2px 6px; }
.bv-hud button.bv-hud-stop { background-image: none; background-color: @bv_error_color; color: white; }
/* A panel without a frame of the compositor's (Wayland) draws an edge of its
   own, in the theme's text colour, so it stands apart from the window behind. */
window.bv-undecorated-panel { box-shadow: inset 0 0 0 1px alpha(@theme_fg_color, 0.35); }
/* The tray's panel; its tint comes from a sheet of its own, made from the
   user's colour at run time. */
.bv-tray-section-label { font-size: smaller; font-weight: 600; opacity: 0.6; }
.bv-tray-badge { font-size: x-small; font-weight: 600; padding: 1px 5px; border-radius: 999px; }
.bv-tray-panel button.bv-tray-button { padding: 2px 8px; min-height: 0; }
.bv-tray-panel button.bv-tray-armed label, .bv-tray-panel button.bv-tray-armed image { color: @bv_success_color; }
)css";

}  // namespace

void installAppStyle() {
  // Style providers and the default screen belong to GTK's main thread.
  assertOnMainThread();
  // The function-local flag turns the second and later calls into immediate returns, so only one
  // provider is ever added.
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Every window of the app installs the sheet before its first widget:
  // its labels are made after this.
  answerExtentsOfHiddenLabels();
  auto provider = Gtk::CssProvider::create();
  // The definitions go first because the sheet refers to these names. The light look's colours
  // serve as the defaults until a theme sheet sets each look's own.
  provider->load_from_data(stateColorDefinitions(false) + kStyleSheet);
  // The provider is added for the whole screen, so it is not tied to any single window.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Classes are added to the widget's own style context, so only that widget matches.
void addStyle(Gtk::Widget& widget, const char* styleClass) { widget.get_style_context()->add_class(styleClass); }

}  // namespace bv
