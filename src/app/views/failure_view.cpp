/*
 * Builds the failure screen: the mark, a title, a wrapped message, a primary button and an Open in
 * Browser button. The view model decides the primary button's label and whether it is enabled;
 * render copies both after every press and each new failure.
 */
#include "app/views/failure_view.h"

#include "core/concurrency/main_thread.h"
#include "ui/app_style.h"
#include "ui/brand_buttons.h"

namespace bv {

FailureView::FailureView(std::shared_ptr<AppModel> model, UrlOpening& urls, ThemeAppearanceStore& theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 18),
      model_(std::move(model)),
      urls_(urls),
      viewModel_([weak = std::weak_ptr(model_)] {
        assertOnMainThread();
        if (auto model = weak.lock()) model->retry();
      }),
      mark_(theme, 72, false) {
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  pack_start(mark_, Gtk::PACK_SHRINK);
  addStyle(title_, "bv-title-24");
  pack_start(title_, Gtk::PACK_SHRINK);
  addStyle(message_, "bv-text-14pt");
  addStyle(message_, "bv-secondary");
  message_.set_line_wrap(true);
  message_.set_justify(Gtk::JUSTIFY_CENTER);
  message_.set_max_width_chars(52);
  pack_start(message_, Gtk::PACK_SHRINK);
  primary_.set_halign(Gtk::ALIGN_CENTER);
  primary_.set_can_default(true);
  addBrandButtonStyle(primary_);
  pack_start(primary_, Gtk::PACK_SHRINK);
  addQuietButtonStyle(openInBrowser_);
  openInBrowser_.set_halign(Gtk::ALIGN_CENTER);
  pack_start(openInBrowser_, Gtk::PACK_SHRINK);

  // Rendering after the press picks up any label or enabled state the view model changed on
  // pressPrimary.
  primary_.signal_clicked().connect([this] {
    viewModel_.pressPrimary();
    render();
  });
  openInBrowser_.signal_clicked().connect([this] { urls_.open(model_->browserURL()); });
  show_all();
  render();
}

void FailureView::showFailure(const std::string& message) {
  assertOnMainThread();
  viewModel_.reset();
  message_.set_text(message);
  render();
}

void FailureView::takeDefault() {
  assertOnMainThread();
  // The default can be taken only once the button sits in a real toplevel window, not while the
  // view is unparented.
  if (primary_.get_toplevel() && primary_.get_toplevel()->get_is_toplevel()) primary_.grab_default();
}

void FailureView::render() {
  primary_.set_label(viewModel_.primaryTitle());
  primary_.set_sensitive(viewModel_.primaryEnabled());
}

}  // namespace bv
