#pragma once

#include <gtkmm.h>

#include <memory>

#include "app/model/app/app_model.h"
#include "app/model/app/pairing_row.h"
#include "ui/notice_label.h"
#include "ui/repeated_click.h"
#include "ui/view_binding.h"

namespace bv {

// Along the top of the main window while the user is signed in and this
// computer is not paired: the last attempt's failure (else "Not paired")
// and "Pair this computer…"; or, while a locked keyring keeps the pairing out of
// reach, why and "Unlock…". It shows the pairing row; the model decides.
// Main thread.
class PairingBar final : public Gtk::Box {
 public:
  explicit PairingBar(std::shared_ptr<AppModel> model);

  const PairingRow& shown() const { return shown_; }
  Gtk::Button& pairButton() { return pair_; }
  Gtk::Button& retryButton() { return retry_; }

 private:
  void render(const PairingRow& row);

  std::shared_ptr<AppModel> model_;
  PairingRow shown_;
  Gtk::Label notPaired_;
  NoticeLabel failure_;
  Gtk::Button pair_;
  // "Sign out" again beside "Unlock…", after one the keyring kept from ending.
  Gtk::Button retry_;
  // A button of the bar clicked again within the double-click time.
  RepeatedClick repeated_;
  ViewBinding binding_;
};

}  // namespace bv
