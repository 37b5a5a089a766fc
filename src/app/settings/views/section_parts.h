#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace bv::section {

// The pieces the settings sections are made of. Every text is set as plain
// text, never as markup: names and titles come from outside. A failure line
// is a NoticeLabel (ui/notice_label.h).

// A section's bold header.
Gtk::Label* header(std::string_view text);
// A section's footer: caption size, secondary colour, wrapped.
Gtk::Label* footer(std::string_view text);
// A line in the secondary colour.
Gtk::Label* secondary(std::string_view text);
// A small label in the caption size and the secondary colour.
Gtk::Label* caption(std::string_view text);
// A name or title on one line, cut with "…" when it does not fit; a cut one
// shows its whole text in a tooltip.
Gtk::Label* name(std::string_view text);
// The capsule badge beside a name ("Read-only").
Gtk::Label* badge(std::string_view text);

// Adds one of the style classes above (they are in the app's style sheet,
// ui/app_style.h) to a widget of one's own.
void style(Gtk::Widget& widget, const char* styleClass);

// A choice of the settings form (a combo box, a spin button): the mouse
// wheel over it scrolls the form as over any other row, and only a click or
// a key changes the setting.
void wheelScrollsForm(Gtk::Widget& choice);

// Removes and frees the children of a box.
void clear(Gtk::Box& box);

// Rows of buttons a room keeps besides its lines: `rows` rows as tall as a
// button, each `spacing` pixels from what it follows.
struct ButtonRows {
  int rows = 0;
  int spacing = 0;
};

// Packs `message` (a line, or a row with one) into `room`, which keeps
// `lines` lines of `measured`'s font (and `buttons`) while it shows, with
// the message or without: the rows under it stay where they are as the
// message comes and goes.
void keepRoom(Gtk::Box& room, Gtk::Widget& message, Gtk::Label& measured, int lines, ButtonRows buttons = {});

// A question a model asks before it acts: its title, a plain-text line,
// Cancel and the confirming button. It is answered through its response
// signal, never a nested main loop: `answered(true)` for the confirming
// button. A `destructive` one marks that button so and leaves Cancel the
// default. The model's next state closes it by freeing it.
struct Question {
  std::string title;
  std::string text;
  std::string cancel;
  std::string confirm;
  bool destructive = false;
};
std::unique_ptr<Gtk::MessageDialog> questionDialog(Gtk::Window* parent, const Question& question,
                                                   std::function<void(bool confirmed)> answered);

}  // namespace bv::section
