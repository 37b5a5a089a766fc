/*
 * Connects to an X display, steps to the screen the display name selects, and reads the whole root
 * window as Z-pixmap bytes in one GetImage request; the connection and the reply are released by
 * their owning pointers.
 */
#include "support/x_screen_picture.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace bv::test {

std::string screenPicture(const std::string& display) {
  int screenNumber = 0;
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
      xcb_connect(display.c_str(), &screenNumber), xcb_disconnect);
  xcb_connection_t* const c = connection.get();
  if (xcb_connection_has_error(c)) throw std::runtime_error("cannot open display " + display);
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  // xcb_connect sets screenNumber from the display name, so ":1.0" gives 0 and ":1.1" one step
  // along the roots.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0) throw std::runtime_error("display " + display + " has no screen");
  const xcb_screen_t& screen = *screens.data;
  xcb_generic_error_t* error = nullptr;
  const std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> image(
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen.root, 0, 0, screen.width_in_pixels,
                                        screen.height_in_pixels, ~0u),
                          &error),
      std::free);
  // Any error reply is freed here; a null image is what signals failure.
  std::free(error);
  if (!image) throw std::runtime_error("the X server gave no picture of display " + display);
  return std::string(reinterpret_cast<const char*>(xcb_get_image_data(image.get())),
                     static_cast<std::size_t>(xcb_get_image_data_length(image.get())));
}

}  // namespace bv::test
