/*
 * Shows the still-listed notice as a bar with a warning line and two buttons, rebuilt from the
 * model whenever its listed device changes. render keeps the notice in shown_, which both button
 * handlers read, and hides the whole bar when there is none.
 */
#include "app/views/still_listed_bar.h"

#include "core/concurrency/main_thread.h"
#include "ui/app_style.h"

namespace bv {

StillListedBar::StillListedBar(std::shared_ptr<AppModel> model, UrlOpening& urls)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), model_(std::move(model)), urls_(urls) {
  assertOnMainThread();
  addStyle(*this, "bv-pairing-bar");
  line_.set_hexpand(true);
  pack_start(line_, Gtk::PACK_EXPAND_WIDGET);
  open_.set_valign(Gtk::ALIGN_CENTER);
  pack_start(open_, Gtk::PACK_SHRINK);
  dismiss_.set_valign(Gtk::ALIGN_CENTER);
  pack_start(dismiss_, Gtk::PACK_SHRINK);
  // Both buttons do nothing while no notice is shown.
  binding_.handle(open_.signal_clicked(), [this] {
    // A failure is the opener's to log.
    if (shown_) urls_.open(shown_->devicesPage);
  });
  binding_.handle(dismiss_.signal_clicked(), [this] {
    if (shown_) model_->dismissStillListed();
  });
  // Children are shown now; no_show_all keeps a later show_all on the window from revealing a bar
  // that render hid.
  show_all();
  set_no_show_all(true);

  binding_.follow(model_->deviceStillListed,
                  [this](const std::optional<ListedDevice>&) { render(stillListedNotice(*model_)); });
}

void StillListedBar::render(const std::optional<StillListedNotice>& notice) {
  shown_ = notice;
  line_.setNotice(notice ? std::optional(notice->line) : std::nullopt, NoticeKind::warning);
  open_.set_label(notice ? notice->buttonTitle : std::string());
  dismiss_.set_label(notice ? notice->dismissTitle : std::string());
  set_visible(notice.has_value());
}

}  // namespace bv
