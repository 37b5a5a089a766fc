// A window for the accessibility tests to read: a plain entry, a password
// entry and, when asked, a deep chain of boxes, many labels, and a second
// window ("Brivanta Target 2", below the first).
//   a11y_target_window [--deep N] [--wide N] [--long N] [--windows 2]
#include <gtkmm.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Where the second window sits: below the first, in the screen's left half.
constexpr int kSecondWindowY = 320;

int main(int argc, char** argv) {
  int deep = 0;
  int wide = 0;
  int longText = 0;
  int windows = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--deep") == 0) deep = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--wide") == 0) wide = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--long") == 0) longText = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--windows") == 0) windows = std::atoi(argv[i + 1]);
  }
  int noArgs = 1;
  auto app = Gtk::Application::create(noArgs, argv, "com.brivanta.test.target", Gio::APPLICATION_NON_UNIQUE);
  Gtk::Window window;
  window.set_title("Brivanta Target");
  window.set_default_size(360, 240);
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL, 4);
  Gtk::Entry plain;
  plain.set_text("plain value");
  Gtk::Entry secret;
  secret.set_visibility(false);
  secret.set_text("hunter2-secret");
  column.pack_start(plain, Gtk::PACK_SHRINK);
  column.pack_start(secret, Gtk::PACK_SHRINK);
  // A long text with a line break and an escape in it.
  Gtk::TextView document;
  document.set_wrap_mode(Gtk::WRAP_CHAR);
  document.get_buffer()->set_text("line one\n\x1b[31m" + std::string(static_cast<std::size_t>(longText), 'x'));
  Gtk::ScrolledWindow scroller;
  scroller.set_size_request(300, 80);
  scroller.add(document);
  if (longText > 0) column.pack_start(scroller, Gtk::PACK_SHRINK);

  Gtk::Box* at = &column;
  for (int i = 0; i < deep; ++i) {
    auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    at->pack_start(*inner, Gtk::PACK_SHRINK);
    at = inner;
  }
  if (deep > 0) at->pack_start(*Gtk::make_managed<Gtk::Label>("bottom"), Gtk::PACK_SHRINK);
  Gtk::FlowBox many;
  for (int i = 0; i < wide; ++i) many.add(*Gtk::make_managed<Gtk::Label>("cell " + std::to_string(i)));
  if (wide > 0) column.pack_start(many, Gtk::PACK_SHRINK);

  window.add(column);
  window.show_all();

  Gtk::Window second;
  Gtk::Entry secondEntry;
  if (windows > 1) {
    second.set_title("Brivanta Target 2");
    second.set_default_size(360, 240);
    second.move(0, kSecondWindowY);
    secondEntry.set_text("second window");
    second.add(secondEntry);
    second.show_all();
  }
  return app->run(window);
}
