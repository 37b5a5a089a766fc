#include "support/x_window_list.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

namespace bv::test {

namespace {

// The protocol's codes for a window that no longer exists.
constexpr std::uint8_t kBadWindow = 3;
constexpr std::uint8_t kBadDrawable = 9;
// Longer names than this (in 32-bit units) are cut; a test's titles are short.
constexpr std::uint32_t kNameUnits = 256;

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// A request's reply, or none when the window it asked about went away
// before the server got to it. xcb hands each request its own error, so no
// process-wide handler (such as the toolkit's) is involved.
template <class T, class Cookie>
Reply<T> replyOf(xcb_connection_t* connection, Cookie cookie,
                 T* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
  xcb_generic_error_t* error = nullptr;
  Reply<T> reply(read(connection, cookie, &error));
  if (error) {
    const std::uint8_t code = error->error_code;
    std::free(error);
    if (code != kBadWindow && code != kBadDrawable) {
      throw std::runtime_error("the X server refused a window query with error " + std::to_string(code));
    }
  }
  if (!reply && xcb_connection_has_error(connection)) throw std::runtime_error("the X connection broke");
  return reply;
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
  const auto reply =
      replyOf(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), xcb_intern_atom_reply);
  if (!reply) throw std::runtime_error(std::string("the X server has no atom ") + name);
  return reply->atom;
}

std::string textOf(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  const auto reply = replyOf(connection, cookie, xcb_get_property_reply);
  if (!reply) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace

std::vector<XWindowSeen> listXWindows(const std::string& display) {
  int screenNumber = 0;
  const Connection connection(xcb_connect(display.c_str(), &screenNumber));
  xcb_connection_t* const c = connection.get();
  if (xcb_connection_has_error(c)) throw std::runtime_error("cannot open display " + display);
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0) {
    throw std::runtime_error("display " + display + " has no screen " + std::to_string(screenNumber));
  }
  const xcb_atom_t netName = atomNamed(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = atomNamed(c, "UTF8_STRING");
  const auto focus = replyOf(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);

  struct Asked {
    xcb_window_t window;
    xcb_window_t parent;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_get_property_cookie_t netName;
    xcb_get_property_cookie_t name;
    xcb_get_property_cookie_t transientFor;
  };
  std::vector<XWindowSeen> out;
  std::map<xcb_window_t, std::pair<std::size_t, xcb_window_t>> placeAndParent;
  // Each listed window's WM_TRANSIENT_FOR, named once every window is known.
  std::vector<std::pair<std::size_t, xcb_window_t>> transients;
  // One level of the tree at a time, every request of a level sent before
  // the first reply is read.
  std::vector<xcb_window_t> level{screens.data->root};
  while (!level.empty()) {
    std::vector<xcb_query_tree_cookie_t> trees;
    for (const xcb_window_t window : level) trees.push_back(xcb_query_tree(c, window));
    std::vector<Asked> asked;
    for (std::size_t at = 0; at < trees.size(); ++at) {
      const auto tree = replyOf(c, trees[at], xcb_query_tree_reply);
      if (!tree) continue;
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t child = children[i];
        asked.push_back({child, level[at], xcb_get_window_attributes(c, child), xcb_get_geometry(c, child),
                         xcb_get_property(c, 0, child, netName, utf8, 0, kNameUnits),
                         xcb_get_property(c, 0, child, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kNameUnits),
                         xcb_get_property(c, 0, child, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1)});
      }
    }
    level.clear();
    for (const Asked& one : asked) {
      // Every reply is read, so none is left waiting on the connection.
      const auto attributes = replyOf(c, one.attributes, xcb_get_window_attributes_reply);
      const auto geometry = replyOf(c, one.geometry, xcb_get_geometry_reply);
      std::string name = textOf(c, one.netName);
      const std::string plainName = textOf(c, one.name);
      const auto transient = replyOf(c, one.transientFor, xcb_get_property_reply);
      if (!attributes || !geometry) continue;
      if (transient && xcb_get_property_value_length(transient.get()) == sizeof(xcb_window_t)) {
        transients.emplace_back(out.size(), *static_cast<const xcb_window_t*>(xcb_get_property_value(transient.get())));
      }
      if (name.empty()) name = plainName;
      placeAndParent[one.window] = {out.size(), one.parent};
      out.push_back({std::move(name),
                     geometry->width,
                     geometry->height,
                     attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                     false,
                     {},
                     one.window});
      level.push_back(one.window);
    }
  }
  for (const auto& [place, owner] : transients) {
    if (const auto found = placeAndParent.find(owner); found != placeAndParent.end())
      out[place].transientFor = out[found->second.first].name;
  }
  // The focus window, and the windows it lies in.
  auto at = focus ? placeAndParent.find(focus->focus) : placeAndParent.end();
  for (; at != placeAndParent.end(); at = placeAndParent.find(at->second.second))
    out[at->second.first].holdsFocus = true;
  return out;
}

}  // namespace bv::test
