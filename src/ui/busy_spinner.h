#pragma once

#include <gtkmm.h>

namespace bv {

// A turning arc in the widget's text colour while started, nothing while
// stopped: what GTK's spinner shows, drawn here instead of from the icon
// theme, whose spinner image is an SVG that keeps the SVG renderer (several
// megabytes) loaded for the rest of the process. Style class "bv-spinner".
class BusySpinner : public Gtk::DrawingArea {
 public:
  explicit BusySpinner(int size = 16);
  ~BusySpinner() override;

  void start();
  void stop();
  bool active() const { return active_; }

 private:
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);
  void followFrames();

  bool active_ = false;
  guint tick_ = 0;
};

}  // namespace bv
