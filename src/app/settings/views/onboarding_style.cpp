/*
 * Adds the onboarding screens' style classes to widgets, and makes managed symbol images named
 * through the product's icon table.
 */
#include "app/settings/views/onboarding_style.h"

#include "app/model/panel/symbol_icons.h"

namespace bv {

void addOnboardingClasses(Gtk::Widget& widget, std::initializer_list<const char*> classes) {
  auto context = widget.get_style_context();
  for (const char* name : classes) context->add_class(name);
}

// The image is managed, so the container it is packed into owns it.
SymbolImage* onboardingSymbol(std::string_view symbol, int pixels, std::initializer_list<const char*> classes) {
  auto* image = Gtk::manage(new SymbolImage(iconNameForSymbol(symbol), pixels));
  addOnboardingClasses(*image, classes);
  return image;
}

}  // namespace bv
