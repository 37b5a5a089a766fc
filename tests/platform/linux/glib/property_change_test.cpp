#include "platform/linux/glib/property_change.h"

#include <gtest/gtest.h>

#include <string>

namespace bv::glib {
namespace {

struct ChangeCase {
  const char* name;
  const char* signal;  // the signal's parameters, in GVariant text form
  bool named;          // the change is said to concern the property
  const char* value;   // its value as printed, or null when it is to be read again
};

TEST(ChangedProperty, TellsASentValueFromOneToReadAgainAndIgnoresTheRest) {
  const ChangeCase cases[] = {
      {"sent", "('org.freedesktop.login1.Session', {'Active': <true>}, @as [])", true, "true"},
      {"sent and invalidated", "('i', {'Active': <false>}, ['Active'])", true, "false"},
      {"invalidated", "('i', @a{sv} {}, ['Other', 'Active'])", true, nullptr},
      // A value of another type is not taken, as if it were not sent.
      {"wrong type", "('i', {'Active': <'yes'>}, @as [])", false, nullptr},
      {"wrong type, invalidated", "('i', {'Active': <'yes'>}, ['Active'])", true, nullptr},
      {"other properties", "('i', {'Other': <true>}, ['Another'])", false, nullptr},
      {"not the signal's form", "('i', {'Active': <true>})", false, nullptr},
  };
  for (const auto& c : cases) {
    const VariantPtr parameters(g_variant_ref_sink(g_variant_parse(nullptr, c.signal, nullptr, nullptr, nullptr)));
    ASSERT_TRUE(parameters) << c.name;
    const auto change = changedProperty(parameters.get(), "Active", G_VARIANT_TYPE_BOOLEAN);
    ASSERT_EQ(change.has_value(), c.named) << c.name;
    if (!change) continue;
    if (!c.value) {
      EXPECT_FALSE(change->value) << c.name;
      continue;
    }
    ASSERT_TRUE(change->value) << c.name;
    const CharsPtr printed(g_variant_print(change->value.get(), FALSE));
    EXPECT_EQ(std::string(printed.get()), c.value) << c.name;
  }
}

}  // namespace
}  // namespace bv::glib
