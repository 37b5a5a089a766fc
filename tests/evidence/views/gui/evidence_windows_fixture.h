#pragma once

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <memory>

#include "evidence/evidence_file_reading.h"
#include "evidence/local_evidence_center.h"
#include "evidence/local_file_intake.h"
#include "evidence/views/evidence_review_window.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "support/gui/gui_session.h"

namespace bv::test {

// Files read by the real reader program, as the app reads them.
inline EvidenceReaderProgram testReader(metric_number::DecimalMark mark = metric_number::DecimalMark::period) {
  return EvidenceReaderProgram{BV_EVIDENCE_READER_PATH, {}, mark};
}

// Review windows as the center makes them, at the screen's corner; `window`
// is the latest.
inline LocalEvidenceCenter::WindowFactory placedWindows(GtkEvidenceReviewWindow*& window) {
  return [&window](LocalEvidenceCenter& c) {
    auto made = std::make_unique<GtkEvidenceReviewWindow>(c);
    window = made.get();
    made->move(0, 0);
    return made;
  };
}

// An intake that reads files through the real reader program.
inline std::shared_ptr<LocalFileIntake> readingIntake(
    MainQueue& queue, std::shared_ptr<LocalEvidenceCenter> center,
    metric_number::DecimalMark mark = metric_number::DecimalMark::period) {
  return LocalFileIntake::create(queue, std::move(center), [mark](const auto& file, std::stop_token stop) {
    return readEvidenceFile(testReader(mark), file, stop);
  });
}

// GTK on an X server and session bus of the test's own, and the app's main
// queue on GLib's loop. GTK keeps its first display for the life of the
// process: each test runs in a process of its own, as ctest runs them.
class OwnDisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, value] : session.environment()) ::setenv(name.c_str(), value.c_str(), 1);
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(gtk_init_check(&argc, &argv)) << "no display at " << session.display();
    Gtk::Main::init_gtkmm_internals();
  }

  GuiSession session;
  GLibMainQueue queue;
};

}  // namespace bv::test
