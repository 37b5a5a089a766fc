#include "app/views/pairing_bar.h"

#include "core/concurrency/main_thread.h"
#include "ui/app_style.h"

namespace bv {

PairingBar::PairingBar(std::shared_ptr<AppModel> model)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), model_(std::move(model)) {
  assertOnMainThread();
  addStyle(*this, "bv-pairing-bar");
  notPaired_.set_xalign(0);
  notPaired_.set_line_wrap(true);
  pack_start(notPaired_, Gtk::PACK_EXPAND_WIDGET);
  // In place of "Not paired" while the last attempt's failure stands.
  pack_start(failure_, Gtk::PACK_EXPAND_WIDGET);
  // The second button comes and goes to the left of the first, so the
  // first stays where it was clicked: a double click never lands on
  // "Cancel", and its second click is taken as part of the first.
  retry_.set_valign(Gtk::ALIGN_CENTER);
  pack_start(retry_, Gtk::PACK_SHRINK);
  binding_.handle(retry_.signal_clicked(), [this] {
    if (repeated_.takes(*this)) performPairingRow(*model_, shown_.second);
  });
  pair_.set_valign(Gtk::ALIGN_CENTER);
  pack_start(pair_, Gtk::PACK_SHRINK);
  binding_.handle(pair_.signal_clicked(), [this] {
    if (repeated_.takes(*this)) performPairingRow(*model_, shown_.offer);
  });
  show_all();
  set_no_show_all(true);

  binding_.follow(model_->pairingRow, [this](const PairingRow& row) { render(row.offered()); });
}

void PairingBar::render(const PairingRow& row) {
  // Only pairing's own buttons take the place of the one clicked; a row of
  // another kind (the keyring, a sign-out) takes its first click.
  if (row.offer != PairingRow::Offer::pair) repeated_.forget();
  shown_ = row;
  notPaired_.set_text(shown_.statusLine);
  notPaired_.set_visible(!shown_.failure);
  pair_.set_label(shown_.title);
  pair_.get_accessible()->set_name(shown_.label);
  failure_.setNotice(shown_.failure, shown_.failureIsOwnCancel ? NoticeKind::neutral : NoticeKind::error);
  pair_.set_sensitive(shown_.enabled);
  retry_.set_label(shown_.retryTitle);
  retry_.set_visible(!shown_.retryTitle.empty());
  set_visible(shown_.visible);
}

}  // namespace bv
