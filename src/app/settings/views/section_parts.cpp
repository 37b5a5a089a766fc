#include "app/settings/views/section_parts.h"

#include <memory>
#include <string>

#include "ui/app_style.h"
#include "ui/cut_text.h"
#include "ui/label.h"

namespace bv::section {
namespace {

// Wrapped lines keep the sections narrow.
constexpr LabelLayout kWrapped{.fit = LabelFit::wrap, .maxWidthChars = 52};

}  // namespace

void style(Gtk::Widget& widget, const char* styleClass) {
  installAppStyle();
  addStyle(widget, styleClass);
}

Gtk::Label* header(std::string_view text) { return makeLabel(text, {"bv-section-header"}); }
Gtk::Label* footer(std::string_view text) { return makeLabel(text, {"bv-caption", "bv-secondary"}, kWrapped); }
Gtk::Label* secondary(std::string_view text) { return makeLabel(text, {"bv-secondary"}, kWrapped); }
Gtk::Label* caption(std::string_view text) { return makeLabel(text, {"bv-caption", "bv-secondary"}, kWrapped); }

Gtk::Label* name(std::string_view text) {
  Gtk::Label* made = makeLabel(text);
  made->set_ellipsize(Pango::ELLIPSIZE_END);
  showWholeTextWhenCut(*made);
  return made;
}

Gtk::Label* badge(std::string_view text) {
  Gtk::Label* made = makeLabel(text, {"bv-section-badge"});
  made->set_valign(Gtk::ALIGN_CENTER);
  return made;
}

void wheelScrollsForm(Gtk::Widget& choice) {
  // Ahead of the widget's own handler, which would step the value: stopped
  // there, the event goes on to the scrolled window around the form.
  choice.signal_scroll_event().connect(
      [&choice](GdkEventScroll*) {
        g_signal_stop_emission_by_name(choice.gobj(), "scroll-event");
        return false;
      },
      false);
}

void clear(Gtk::Box& box) {
  // Deleting a child takes it out of the box.
  for (Gtk::Widget* child : box.get_children()) delete child;
}

void keepRoom(Gtk::Box& room, Gtk::Widget& message, Gtk::Label& measured, int lines, ButtonRows buttons) {
  // A hidden button measures nothing: the room's own, never on screen.
  std::shared_ptr<Gtk::Button> button;
  if (buttons.rows > 0) {
    button = std::make_shared<Gtk::Button>("X");
    button->show();
  }
  const auto reserve = [&room, &measured, lines, buttons, button] {
    std::string text = "X";
    for (int line = 1; line < lines; ++line) text += "\nX";
    int width = 0;
    int height = 0;
    measured.create_pango_layout(text)->get_pixel_size(width, height);
    if (button) {
      int minimum = 0;
      int natural = 0;
      button->get_preferred_height(minimum, natural);
      height += buttons.rows * (natural + buttons.spacing);
    }
    room.set_size_request(-1, height);
  };
  reserve();
  // The font and size come from the style: measured again when it changes.
  measured.signal_style_updated().connect(reserve);
  room.pack_start(message, Gtk::PACK_SHRINK);
}

std::unique_ptr<Gtk::MessageDialog> questionDialog(Gtk::Window* parent, const Question& question,
                                                   std::function<void(bool confirmed)> answered) {
  auto dialog = std::make_unique<Gtk::MessageDialog>(
      question.title, false, question.destructive ? Gtk::MESSAGE_WARNING : Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE,
      true);
  if (parent && parent->get_is_toplevel()) dialog->set_transient_for(*parent);
  dialog->set_secondary_text(question.text, false);
  dialog->add_button(question.cancel, Gtk::RESPONSE_CANCEL);
  auto* confirm = dialog->add_button(question.confirm, Gtk::RESPONSE_ACCEPT);
  if (question.destructive) confirm->get_style_context()->add_class("destructive-action");
  dialog->set_default_response(question.destructive ? Gtk::RESPONSE_CANCEL : Gtk::RESPONSE_ACCEPT);
  dialog->signal_response().connect(
      [answered = std::move(answered)](int response) { answered(response == Gtk::RESPONSE_ACCEPT); });
  return dialog;
}

}  // namespace bv::section
