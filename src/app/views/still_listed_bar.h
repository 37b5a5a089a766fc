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
// lists a device this computer signed out of or unpaired: why, and "Open
// Devices Page", which opens that page in the browser. Main thread.
class StillListedBar final : public Gtk::Box {
 public:
  StillListedBar(std::shared_ptr<AppModel> model, UrlOpening& urls);

  const std::optional<StillListedNotice>& shown() const { return shown_; }
  Gtk::Button& openButton() { return open_; }

 private:
  void render(const std::optional<StillListedNotice>& notice);

  std::shared_ptr<AppModel> model_;
  UrlOpening& urls_;
  std::optional<StillListedNotice> shown_;
  NoticeLabel line_;
  Gtk::Button open_;
  ViewBinding binding_;
};

}  // namespace bv
