#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>

namespace bv {

// What a notice tells: a state (in its named colour), or only news
// (neutral: the secondary colour).
enum class NoticeKind { error, warning, success, neutral };

// The one way a view shows a notice: a wrapped, selectable line in the
// kind's colour (see app_style.h), hidden while there is none. Only the
// user selects its text: a focus it gets (a window's first focus, a Tab)
// selects nothing.
class NoticeLabel final : public Gtk::Label {
 public:
  NoticeLabel();

  // Shows `text` as a notice of `kind`; nothing (or empty text) hides it.
  void setNotice(const std::optional<std::string>& text, NoticeKind kind = NoticeKind::error);
  // The text shown, if any.
  std::optional<std::string> notice() const;

 protected:
  void on_grab_focus() override;

 private:
  // The class of the kind shown, removed when the kind changes.
  const char* kindClass_ = nullptr;
};

}  // namespace bv
