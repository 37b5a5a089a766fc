#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>

#include "app/model/app/app_model.h"
#include "app/model/app/still_listed_notice.h"
#include "app/model/shell/url_opening.h"
#include "ui/notice_label.h"
#include "ui/view_binding.h"

namespace bv {

// Along the top of the main window, in every phase, while a workspace still
// lists a device this computer signed out of or unpaired: why, "Open
// Devices Page", which opens that page in the browser, and "Dismiss".
// Main thread.
class StillListedBar final : public Gtk::Box {
 public:
  StillListedBar(std::shared_ptr<AppModel> model, UrlOpening& urls);

  const std::optional<StillListedNotice>& shown() const { return shown_; }
  Gtk::Button& openButton() { return open_; }
  Gtk::Button& dismissButton() { return dismiss_; }

 private:
  void render(const std::optional<StillListedNotice>& notice);

  std::shared_ptr<AppModel> model_;
  UrlOpening& urls_;
  std::optional<StillListedNotice> shown_;
  NoticeLabel line_;
  Gtk::Button open_;
  Gtk::Button dismiss_;
  ViewBinding binding_;
};

}  // namespace bv
