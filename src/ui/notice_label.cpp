#include "ui/notice_label.h"

#include "core/concurrency/main_thread.h"
#include "ui/app_style.h"

namespace bv {

namespace {

const char* classOf(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::error: return "bv-error";
    case NoticeKind::warning: return "bv-warning";
    case NoticeKind::success: return "bv-success";
  }
  return "bv-error";
}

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

std::optional<std::string> NoticeLabel::notice() const {
  if (!get_visible()) return std::nullopt;
  return get_text().raw();
}

}  // namespace bv
