#pragma once

#include <gio/gio.h>

#include <optional>

#include "platform/linux/glib/glib_ptr.h"

namespace bv::glib {

// What an org.freedesktop.DBus.Properties PropertiesChanged signal says of
// one property: its new value, or (value null) that it changed without one
// being sent, so that it must be read again.
struct PropertyChange {
  VariantPtr value;
};

// The change of `name` in the signal's parameters; a value of another type
// than `type` counts as not sent. None when the parameters are not of the
// signal's form or the signal does not name the property.
std::optional<PropertyChange> changedProperty(GVariant* parameters, const char* name, const GVariantType* type);

}  // namespace bv::glib
