#pragma once

#include <gtkmm.h>

#include <string_view>

#include "app/settings/views/symbol_image.h"

namespace bv {

// The parts of the welcome screen and the setup guide. Their classes start
// "bv-ob-" and are in the app's style sheet (ui/app_style.h), which the
// screens install.

// Adds style classes to a widget.
void addOnboardingClasses(Gtk::Widget& widget, std::initializer_list<const char*> classes);

// A symbol of the product's icon table at `pixels`, coloured by the classes.
SymbolImage* onboardingSymbol(std::string_view symbol, int pixels, std::initializer_list<const char*> classes);

}  // namespace bv
