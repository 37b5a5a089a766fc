/*
 * Reads one object on the AT-SPI bus, named by its service and path, with one D-Bus call per
 * property through the shared AtspiReading. Without a reading, every call returns nothing after
 * releasing its arguments. Texts are cut to kMaxValueCharacters. An element asks for its interface
 * list and its state bits once and caches them in interfaces_ and states_, so later checks cost no
 * call. Windows are an application's children, and window() walks at most kMaxWindows of them for
 * the active one or the one last seen active.
 */
#include "platform/linux/atspi/atspi_element.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text/graphemes.h"
#include "core/text/number_text.h"

namespace bv {

namespace {

// How many windows are looked at for the active one.
constexpr std::int64_t kMaxWindows = 64;

// An application's text, cut where a reply holds more than was asked for
// (the bus carries replies of many megabytes).
std::string bounded(std::string_view text) {
  // A text of at most 4096 bytes has at most 4096 characters, so the byte count is a cheap test
  // that skips the cut.
  if (text.size() <= static_cast<std::size_t>(AtspiElement::kMaxValueCharacters)) return std::string(text);
  return text::graphemePrefix(text, AtspiElement::kMaxValueCharacters);
}

std::optional<std::string> nonEmpty(const gchar* text) {
  // Null and empty both read as absent, so names and roles are never empty strings.
  if (!text || !*text) return std::nullopt;
  return bounded(text);
}

}  // namespace

AtspiElement::AtspiElement(std::shared_ptr<AtspiReading> reading, std::string service, std::string path,
                           std::optional<std::string> lastActiveWindow)
    : reading_(std::move(reading)),
      service_(std::move(service)),
      path_(std::move(path)),
      lastActiveWindow_(std::move(lastActiveWindow)) {}

glib::VariantPtr AtspiElement::call(const char* interface, const char* method, GVariant* arguments,
                                    const char* replyType) {
  if (!reading_) {
    // A floating variant from g_variant_new would leak if no call consumed it, so ref_sink
    // followed by unref frees it.
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  return reading_->call(service_, path_, interface, method, arguments, replyType);
}

glib::VariantPtr AtspiElement::property(const char* interface, const char* name) {
  return reading_ ? reading_->property(service_, path_, interface, name) : nullptr;
}

std::optional<std::string> AtspiElement::text(const char* interface, const char* method) {
  auto reply = call(interface, method, nullptr, "(s)");
  if (!reply) return std::nullopt;
  const gchar* found = nullptr;
  g_variant_get(reply.get(), "(&s)", &found);
  return nonEmpty(found);
}

std::optional<std::string> AtspiElement::stringProperty(const char* name) {
  auto value = property(ATSPI_DBUS_INTERFACE_ACCESSIBLE, name);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  return nonEmpty(g_variant_get_string(value.get(), nullptr));
}

bool AtspiElement::implements(const char* interface) {
  // The interfaces are asked for once. A failed call caches an empty list, and the element then
  // implements nothing for its lifetime.
  if (!interfaces_) {
    interfaces_.emplace();
    if (auto reply = call(ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetInterfaces", nullptr, "(as)")) {
      GVariantIter* iter = nullptr;
      const gchar* name = nullptr;
      g_variant_get(reply.get(), "(as)", &iter);
      while (g_variant_iter_next(iter, "&s", &name)) interfaces_->emplace_back(name);
      g_variant_iter_free(iter);
    }
  }
  return std::find(interfaces_->begin(), interfaces_->end(), interface) != interfaces_->end();
}

std::optional<bool> AtspiElement::hasState(int state) {
  // The outer optional says whether GetState was asked, and the inner one whether it answered. A
  // failed call caches the inner optional as unknown, so every state then reads as unknown.
  if (!states_) {
    states_.emplace();
    if (auto reply = call(ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetState", nullptr, "(au)")) {
      glib::VariantPtr words(g_variant_get_child_value(reply.get(), 0));
      gsize count = 0;
      // The state set comes as up to two 32-bit words, low word first, and a shorter array leaves
      // the missing bits clear.
      const auto* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words.get(), &count, sizeof(guint32)));
      std::uint64_t set = 0;
      if (count > 0) set |= bits[0];
      if (count > 1) set |= static_cast<std::uint64_t>(bits[1]) << 32;
      *states_ = set;
    }
  }
  if (!*states_) return std::nullopt;
  // For example, state 35 reads bit 3 of the second word.
  return (**states_ >> state & 1u) != 0;
}

std::optional<std::string> AtspiElement::role() { return text(ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRoleName"); }

std::optional<std::string> AtspiElement::subrole() {
  auto reply = call(ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetAttributes", nullptr, "(a{ss})");
  if (!reply) return std::nullopt;
  glib::VariantPtr map(g_variant_get_child_value(reply.get(), 0));
  const gchar* type = nullptr;
  // Only the text-input-type attribute counts, so an element without it has no subrole.
  if (!g_variant_lookup(map.get(), "text-input-type", "&s", &type)) return std::nullopt;
  return nonEmpty(type);
}

std::optional<std::string> AtspiElement::roleDescription() {
  return text(ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetLocalizedRoleName");
}

std::optional<std::string> AtspiElement::title() { return stringProperty("Name"); }

std::optional<std::string> AtspiElement::label() { return stringProperty("Description"); }

std::optional<std::string> AtspiElement::value() {
  // The Value interface wins over Text, so a slider reads as its number in shortest decimal form,
  // such as "0.5". A NaN or infinite value reads as none.
  if (implements(ATSPI_DBUS_INTERFACE_VALUE)) {
    auto current = property(ATSPI_DBUS_INTERFACE_VALUE, "CurrentValue");
    if (!current || !g_variant_is_of_type(current.get(), G_VARIANT_TYPE_DOUBLE)) return std::nullopt;
    const double number = g_variant_get_double(current.get());
    if (!std::isfinite(number)) return std::nullopt;
    return text::shortestDecimal(number);
  }
  if (!implements(ATSPI_DBUS_INTERFACE_TEXT)) return std::nullopt;
  auto count = property(ATSPI_DBUS_INTERFACE_TEXT, "CharacterCount");
  if (!count || !g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
  // A missing count or one of another type gives none. A valid count is clamped to
  // 0..kMaxValueCharacters, so a negative count asks for no text.
  const int end = std::clamp(g_variant_get_int32(count.get()), 0, kMaxValueCharacters);
  auto reply = call(ATSPI_DBUS_INTERFACE_TEXT, "GetText", g_variant_new("(ii)", 0, end), "(s)");
  if (!reply) return std::nullopt;
  const gchar* found = nullptr;
  g_variant_get(reply.get(), "(&s)", &found);
  // Unlike a name, an empty text is a value and comes back as an empty string. bounded still cuts
  // a reply that holds more than was asked for.
  return bounded(found);
}

std::optional<bool> AtspiElement::enabled() { return hasState(ATSPI_STATE_ENABLED); }

std::optional<bool> AtspiElement::focused() { return hasState(ATSPI_STATE_FOCUSED); }

std::optional<AXRect> AtspiElement::frame() {
  if (!implements(ATSPI_DBUS_INTERFACE_COMPONENT)) return std::nullopt;
  auto reply = call(ATSPI_DBUS_INTERFACE_COMPONENT, "GetExtents",
                    g_variant_new("(u)", static_cast<guint32>(ATSPI_COORD_TYPE_SCREEN)), "((iiii))");
  if (!reply) return std::nullopt;
  gint32 x = 0, y = 0, width = 0, height = 0;
  g_variant_get(reply.get(), "((iiii))", &x, &y, &width, &height);
  return AXRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                static_cast<double>(height)};
}

std::vector<std::string> AtspiElement::actions() {
  std::vector<std::string> names;
  if (!implements(ATSPI_DBUS_INTERFACE_ACTION)) return names;
  auto reply = call(ATSPI_DBUS_INTERFACE_ACTION, "GetActions", nullptr, "(a(sss))");
  if (!reply) return names;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply.get(), "(a(sss))", &iter);
  // Only the first string of each triple, the action's name, is kept, and at most kMaxActions
  // names are read.
  while (names.size() < kMaxActions && g_variant_iter_next(iter, "(&s&s&s)", &name, nullptr, nullptr)) {
    names.emplace_back(name);
  }
  g_variant_iter_free(iter);
  return names;
}

std::int64_t AtspiElement::childCount() {
  auto count = property(ATSPI_DBUS_INTERFACE_ACCESSIBLE, "ChildCount");
  if (!count || !g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)) return 0;
  // A missing count, a count of another type and a negative count all read as 0.
  return std::max(0, g_variant_get_int32(count.get()));
}

std::shared_ptr<AtspiElement> AtspiElement::child(std::int64_t index) {
  // The index is checked before the cast to gint32, and an out-of-range index gives no child.
  if (index < 0 || index > std::numeric_limits<gint32>::max()) return nullptr;
  auto reply = call(ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildAtIndex",
                    g_variant_new("(i)", static_cast<gint32>(index)), "((so))");
  if (!reply) return nullptr;
  const gchar* service = nullptr;
  const gchar* path = nullptr;
  g_variant_get(reply.get(), "((&s&o))", &service, &path);
  // An answer with an empty service or the null path means there is no child at that index.
  if (!service || !*service || std::string_view(path) == ATSPI_DBUS_PATH_NULL) return nullptr;
  // The child shares the reading but carries no last-active window.
  return std::make_shared<AtspiElement>(reading_, service, path);
}

std::shared_ptr<AccessibleElement> AtspiElement::childAt(std::int64_t index) { return child(index); }

std::shared_ptr<AtspiElement> AtspiElement::window(bool preferActive) {
  const std::int64_t count = std::min(childCount(), kMaxWindows);
  std::shared_ptr<AtspiElement> last;
  for (std::int64_t i = 0; i < count; ++i) {
    auto window = child(i);
    if (!window) continue;
    // An unknown state counts as not active.
    if (preferActive && window->hasState(ATSPI_STATE_ACTIVE).value_or(false)) return window;
    // With preferActive, an active window found later still wins over the last-active one. For
    // example, if window 0 was last active and window 2 is active, window 2 is returned; without
    // preferActive, the path match returns at once.
    if (!last && lastActiveWindow_ == window->path_) {
      if (!preferActive) return window;
      last = window;
    }
  }
  return last;
}

std::shared_ptr<AccessibleElement> AtspiElement::focusedWindow() { return window(true); }

// Without a known path, no walk is made.
std::shared_ptr<AtspiElement> AtspiElement::lastActiveWindow() { return lastActiveWindow_ ? window(false) : nullptr; }

// Returns the first child, whatever its state.
std::shared_ptr<AccessibleElement> AtspiElement::firstWindow() { return childCount() > 0 ? child(0) : nullptr; }

}  // namespace bv
