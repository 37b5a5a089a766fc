// What covers the workspace page for a while (the quick capture panel, a
// popup) leaves nothing behind when it goes: the part it covered shows the
// page as the engine renders it afresh, also when the page changed meanwhile.

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quickcapture/no_global_hot_key.h"
#include "quickcapture/quick_capture_controller.h"
#include "quickcapture/views/quick_capture_panel_window.h"
#include "support/gtk/main_loop.h"
#include "web_view_fixture.h"

namespace bv::test {
namespace {

// Four flat colours over the whole page, above whatever it shows: a blank or
// stale patch differs from them in nearly every pixel, and the engine's
// render and the screen agree on them to the last bit.
std::string paintQuadrants(const std::vector<std::string>& colours) {
  std::ostringstream script;
  script << "(() => { let grid = document.getElementById('bv-quadrants');"
            " if (!grid) { grid = document.createElement('div'); grid.id = 'bv-quadrants';"
            " grid.style.cssText = 'position:fixed;inset:0;z-index:2147483647;display:grid;"
            "grid-template:1fr 1fr/1fr 1fr';"
            " for (let i = 0; i < 4; ++i) grid.appendChild(document.createElement('div'));"
            " document.body.appendChild(grid); }";
  for (std::size_t i = 0; i < colours.size(); ++i) {
    script << " grid.children[" << i << "].style.background = '" << colours[i] << "';";
  }
  script << " return true; })()";
  return script.str();
}

// A rectangle of the screen.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

Area intersection(const Area& a, const Area& b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  return {left, top, std::min(a.x + a.width, b.x + b.width) - left, std::min(a.y + a.height, b.y + b.height) - top};
}

Area onScreen(GtkWidget* widget) {
  int x = 0, y = 0, originX = 0, originY = 0;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
  return {originX + x, originY + y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
}

// The share of the pixels of `area` (on screen, inside the view at
// `viewArea`) that differ on screen from `render`, the engine's own picture
// of the view, by more than a rounding.
double differingShare(cairo_surface_t* render, const Area& viewArea, const Area& area) {
  GdkPixbuf* screen =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y, area.width, area.height);
  if (!screen) return 1;
  cairo_surface_t* image = cairo_surface_map_to_image(render, nullptr);
  const unsigned char* pixels = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const int renderWidth = cairo_image_surface_get_width(image);
  const int renderHeight = cairo_image_surface_get_height(image);
  const guchar* shown = gdk_pixbuf_get_pixels(screen);
  const int shownStride = gdk_pixbuf_get_rowstride(screen);
  const int channels = gdk_pixbuf_get_n_channels(screen);
  long differing = 0;
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const int inViewX = area.x - viewArea.x + x, inViewY = area.y - viewArea.y + y;
      if (inViewX >= renderWidth || inViewY >= renderHeight) {
        ++differing;
        continue;
      }
      // Opaque colours: premultiplied is plain.
      std::uint32_t argb = 0;
      std::memcpy(&argb, pixels + inViewY * stride + inViewX * 4, sizeof argb);
      const guchar* on = shown + y * shownStride + x * channels;
      const int expected[3] = {static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff),
                               static_cast<int>(argb & 0xff)};
      for (int channel = 0; channel < 3; ++channel) {
        if (std::abs(expected[channel] - on[channel]) > 8) {
          ++differing;
          break;
        }
      }
    }
  }
  cairo_surface_unmap_image(render, image);
  g_object_unref(screen);
  return static_cast<double>(differing) / (static_cast<double>(area.width) * area.height);
}

class UncoveredPage : public WebViewGuiTest {
 protected:
  void SetUp() override {
    Gtk::Main::init_gtkmm_internals();
    makeView(true);
    ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                                 "the app reaches the welcome view"));
    view->load(WebRequest::page(server.url("/embed?frame=same&tag=t")));
    ASSERT_TRUE(waitForPage("/embed?frame=same&tag=t"));
    ASSERT_EQ(evaluate(paintQuadrants({"#c03020", "#2080c0", "#20a050", "#8040a0"})), "true");
    // What the page draws reaches the screen by itself, before anything covers it.
    expectScreenShowsPage(onScreen(view->widget()), "the page's colours reach the screen");
  }

  // Waits until `area` of the screen shows what the engine renders of the page now.
  void expectScreenShowsPage(const Area& area, const std::string& what) {
    const auto render = snapshot();
    const Area viewArea = onScreen(view->widget());
    double share = 1;
    const auto shown = runMainLoopUntil(
        [&] {
          share = differingShare(render.get(), viewArea, area);
          return share < 0.01;
        },
        what);
    EXPECT_TRUE(shown) << share * 100 << "% of the " << area.width << "×" << area.height << " pixels at " << area.x
                       << "," << area.y << " differ from the page";
    if (!shown) savePNG("webview-uncovered-render.png");
  }

  // Shows `cover` with `show`, hides it with `hide`, and checks what it covered.
  void coverAndUncover(Gtk::Window& cover, const std::function<void()>& show, const std::function<void()>& hide,
                       bool pageChangesMeanwhile) {
    show();
    ASSERT_TRUE(runMainLoopUntilPainted(cover, "the cover is drawn"));
    int x = 0, y = 0;
    cover.get_window()->get_origin(x, y);
    const Area covered =
        intersection({x, y, cover.get_allocated_width(), cover.get_allocated_height()}, onScreen(view->widget()));
    ASSERT_FALSE(covered.empty()) << "the cover is beside the page";
    if (pageChangesMeanwhile) {
      ASSERT_EQ(evaluate(paintQuadrants({"#e0c020", "#202020", "#f0f0f0", "#20c0c0"})), "true");
    }
    hide();
    expectScreenShowsPage(covered, "the uncovered part shows the page");
    // And the rest of the view with it.
    expectScreenShowsPage(onScreen(view->widget()), "the whole view shows the page");
    if (pageChangesMeanwhile) {
      ASSERT_EQ(evaluate(paintQuadrants({"#c03020", "#2080c0", "#20a050", "#8040a0"})), "true");
    }
  }
};

TEST_F(UncoveredPage, AfterTheQuickCapturePanel) {
  Defaults panelDefaults(folders.path() / "panel-defaults.json", &queue);
  NoGlobalHotKey hotKey;
  const auto controller =
      QuickCaptureController::create(queue, panelDefaults, folders.path() / "quick-capture-outbox.json", hotKey);
  QuickCapturePanelWindow* panel = nullptr;
  Observable<std::optional<std::string>> captureBlocked(queue, std::nullopt);
  Observable<std::optional<std::string>> workspace(queue, std::nullopt);
  controller->setPanelFactory([&](QuickCaptureController& c) {
    auto made = std::make_unique<QuickCapturePanelWindow>(
        c, QuickCapturePanelModel::Actions{}, QuickCapturePanelModel::Followed{captureBlocked, workspace}, queue);
    panel = made.get();
    return made;
  });
  controller->attach({});
  for (const bool pageChanges : {false, true}) {
    SCOPED_TRACE(pageChanges ? "the page changes under the panel" : "the page stays as it was");
    controller->show();
    ASSERT_TRUE(panel);
    coverAndUncover(
        *panel, [] {}, [&] { controller->hide(); }, pageChanges);
  }
}

// A popup (override-redirect, as menus and tooltips are) the size of the panel.
TEST_F(UncoveredPage, AfterAPopup) {
  Gtk::Window popup(Gtk::WINDOW_POPUP);
  popup.set_default_size(QuickCapturePanelWindow::kWidth, 237);
  Gtk::Label label("Popup");
  popup.add(label);
  for (const bool pageChanges : {false, true}) {
    SCOPED_TRACE(pageChanges ? "the page changes under the popup" : "the page stays as it was");
    coverAndUncover(
        popup,
        [&] {
          popup.move(380, 120);
          popup.show_all();
        },
        [&] { popup.hide(); }, pageChanges);
  }
}

}  // namespace
}  // namespace bv::test
