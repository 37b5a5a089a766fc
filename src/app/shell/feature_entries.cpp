#include "app/shell/feature_entries.h"

#include <iterator>
#include <utility>

namespace bv {

namespace {

using Actions = MenuCommands::Actions;

// A command belongs to one feature: what `more` gives is taken, what it
// leaves empty keeps the command another gave.
template <class... Members>
void takeGiven(Actions& into, Actions& more, Members... members) {
  ((more.*members ? void(into.*members = std::move(more.*members)) : void()), ...);
}

template <class T>
void append(std::vector<T>& into, std::vector<T>& more) {
  into.insert(into.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A command added to the menu's actions must be taken above too.
static_assert(sizeof(Actions) == 9 * sizeof(std::function<void()>), "every menu command is taken in operator+=");

}  // namespace

FeatureEntries& FeatureEntries::operator+=(FeatureEntries more) {
  takeGiven(menu, more.menu, &Actions::quickCapture, &Actions::quickCaptureKey, &Actions::captureScreenRegion,
            &Actions::screenCaptureUnavailable, &Actions::reviewFiles, &Actions::computerUseHUD, &Actions::settings,
            &Actions::quit, &Actions::followCaptureUnavailable);
  append(actions, more.actions);
  append(trayItems, more.trayItems);
  return *this;
}

}  // namespace bv
