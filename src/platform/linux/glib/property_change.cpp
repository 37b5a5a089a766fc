#include "platform/linux/glib/property_change.h"

#include <memory>
#include <utility>

namespace bv::glib {

namespace {

// The list of names the signal unpacks into: the list alone is freed, its
// names point into the parameters.
struct NameListFree {
  void operator()(const gchar** names) const { g_free(names); }
};

}  // namespace

std::optional<PropertyChange> changedProperty(GVariant* parameters, const char* name, const GVariantType* type) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return std::nullopt;
  const gchar* interface = nullptr;
  GVariant* changedRaw = nullptr;
  const gchar** invalidatedRaw = nullptr;
  g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &changedRaw, &invalidatedRaw);
  const VariantPtr changed(changedRaw);
  const std::unique_ptr<const gchar*, NameListFree> invalidated(invalidatedRaw);
  if (VariantPtr value{g_variant_lookup_value(changed.get(), name, type)}) return PropertyChange{std::move(value)};
  if (invalidated && g_strv_contains(invalidated.get(), name)) return PropertyChange{};
  return std::nullopt;
}

}  // namespace bv::glib
