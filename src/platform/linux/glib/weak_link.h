#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>
#include <variant>

namespace bv::glib {

// The user data of a GLib or GDBus callback whose C++ owner may be gone
// before GLib lets go of the data: the owner, held weakly, and what the
// callback is about. Callbacks do nothing once the owner has gone.
//
//   using Link = glib::WeakLink<Shared>;
//   g_dbus_connection_signal_subscribe(..., onSignal, Link::make(shared), Link::destroy);
//   void onSignal(..., gpointer data) { if (auto shared = Link::owner(data)) ... }
template <class Owner, class About = std::monostate>
struct WeakLink {
  std::weak_ptr<Owner> weakOwner;
  About about{};

  static gpointer make(std::weak_ptr<Owner> owner, About about = {}) {
    return new WeakLink{std::move(owner), std::move(about)};
  }
  // The GDestroyNotify of a registration that was given the link.
  static void destroy(gpointer data) { delete static_cast<WeakLink*>(data); }
  // The same for g_signal_connect_data.
  static void destroyClosure(gpointer data, GClosure*) { destroy(data); }
  // A one-shot callback (a GAsyncReadyCallback) takes its link back.
  static std::unique_ptr<WeakLink> take(gpointer data) {
    return std::unique_ptr<WeakLink>(static_cast<WeakLink*>(data));
  }

  static const WeakLink& of(gpointer data) { return *static_cast<const WeakLink*>(data); }
  // The owner, or null once it is gone.
  static std::shared_ptr<Owner> owner(gpointer data) { return of(data).weakOwner.lock(); }
};

}  // namespace bv::glib
