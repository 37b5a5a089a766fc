#include "ui/notice_label.h"

#include <cstddef>
#include <iterator>

#include "core/concurrency/main_thread.h"
#include "ui/app_style.h"

namespace bv {

namespace {

// The sheet's class of each kind, in the enumeration's order.
constexpr const char* kKindClasses[] = {"bv-error", "bv-warning", "bv-success", "bv-secondary"};
static_assert(std::size(kKindClasses) == static_cast<std::size_t>(NoticeKind::neutral) + 1);

const char* classOf(NoticeKind kind) { return kKindClasses[static_cast<std::size_t>(kind)]; }

}  // namespace

NoticeLabel::NoticeLabel() {
  installAppStyle();
  set_xalign(0);
  set_line_wrap(true);
  set_selectable(true);
  set_no_show_all(true);
  addStyle(*this, "bv-notice");
  hide();
}

void NoticeLabel::setNotice(const std::optional<std::string>& text, NoticeKind kind) {
  assertOnMainThread();
  auto style = get_style_context();
  if (kindClass_) style->remove_class(kindClass_);
  kindClass_ = nullptr;
  if (!text || text->empty()) {
    set_text("");
    hide();
    return;
  }
  kindClass_ = classOf(kind);
  style->add_class(kindClass_);
  set_text(*text);
  show();
}

void NoticeLabel::on_grab_focus() {
  Gtk::Label::on_grab_focus();
  // The toolkit selects a focused label's whole text; a click selects what
  // it drags over after this.
  select_region(0, 0);
}

std::optional<std::string> NoticeLabel::notice() const {
  if (!get_visible()) return std::nullopt;
  return get_text().raw();
}

}  // namespace bv
